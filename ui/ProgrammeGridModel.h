#pragma once
#include "app/GridItems.h"
#include "ts/EventRecord.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace torvex {

// One programme's box: its column, its time span as laid out and its place in
// pixels from the grid's top-left corner (time labels and headers excluded).
struct GridBox {
    size_t column = 0;
    int64_t startSeconds = 0;
    int64_t endSeconds = 0;  // as laid out: cut at the next programme's start
    bool openEnd = false;    // the broadcast announced no end
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool reserved = false;
    uint8_t genre = 0xFF;  // the first level-1 genre nibble, 0xFF when unknown
    EventRecord event{};
};

// The programme grid: services as columns, time running down from 00:00 of
// the first day for a number of days, one box per event sized by its span.
// Plain data in, boxes out; the window paints them and asks where a point
// falls. Times are broadcast times (JST) as day * 86400 + seconds.
class ProgrammeGridModel {
public:
    // An event without an announced end lasts until the next one of its
    // service; the last one of a service gets this span.
    static constexpr int64_t kOpenEndSeconds = 3600;

    struct Scale {
        int columnWidth = 160;
        int pixelsPerHour = 180;
        int days = 8;
    };

    void SetScale(const Scale& scale);
    const Scale& GetScale() const { return scale_; }
    // The day whose 00:00 is the top of the grid.
    void SetFirstDay(uint32_t mjd);
    uint32_t FirstDay() const { return firstDay_; }
    // Replaces the guide. Services without events get no column; events of
    // services not listed get a column after the listed ones, by service id.
    void SetGuide(const std::vector<GridService>& services, const std::vector<EventRecord>& events);
    void SetReservations(const std::vector<GridReservation>& reservations);

    const std::vector<GridService>& Columns() const { return columns_; }
    const std::vector<GridBox>& Boxes() const { return boxes_; }
    int Width() const;
    int Height() const;

    // Pixel row of a time (may lie outside the grid).
    int YOf(int64_t seconds) const;
    int DayTop(int day) const { return YOf(DayStart() + int64_t{day} * 86400); }
    // Labels of the days shown, "MM/DD(曜)".
    std::vector<std::string> DayLabels() const;
    // Indexes of the boxes that meet the rows [top, bottom), column by column.
    std::vector<size_t> BoxesBetween(int top, int bottom) const;
    // The box under a point of the grid, or -1.
    int BoxAt(int x, int y) const;
    // The box of an event, or -1.
    int FindBox(uint16_t serviceId, uint16_t eventId) const;
    // Boxes whose title or text holds the query, in time order; case and
    // full-width letters and digits do not matter. Empty for an empty query.
    std::vector<size_t> Find(const std::string& query) const;

private:
    int64_t DayStart() const { return int64_t{firstDay_} * 86400; }
    void Layout();
    void LayoutColumn(size_t column, std::vector<EventRecord>& events);
    void MarkReservations();

    Scale scale_;
    uint32_t firstDay_ = 0;
    std::vector<GridService> columns_;
    std::vector<std::vector<EventRecord>> columnEvents_;
    std::vector<GridReservation> reservations_;
    std::vector<GridBox> boxes_;
    // Where each column's boxes begin in boxes_ (one more entry at the end).
    std::vector<size_t> columnFirst_;
};

// The whole text of a programme for its tooltip and the detail pane: date,
// times, title, description and components, then each extended item with
// its heading.
std::string ProgrammeDetailText(const EventRecord& event);

// Text folded for searching: ASCII letters in lower case, full-width ASCII
// and the ideographic space as their ASCII forms.
std::string FoldForSearch(const std::string& text);

}  // namespace torvex
