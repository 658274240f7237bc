/*
 * Lays events out as pixel boxes in service columns and answers questions about them: which boxes
 * meet a band of rows, lie under a point or hold a text. Each setter stores its input and brings
 * the results up to date, so setters may come in any order. A new scale, day or guide rebuilds the
 * boxes and then their reservation marks, while new reservations redo only the marks. Box indexes
 * given out hold until the next rebuild.
 */
#include "ui/ProgrammeGridModel.h"

#include "ui/ProgrammeText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace torvex {

namespace {

constexpr uint8_t kUnknownGenre = 0xFF;
constexpr size_t kDetailCapacity = 2048;

int64_t Seconds(const MjdTime& t) { return int64_t{t.mjd} * 86400 + t.seconds; }

// The first genre the content descriptor gives, as the box's colour.
uint8_t GenreOf(const EventRecord& e) { return e.genres.empty() ? kUnknownGenre : e.genres.front().level1 & 0x0F; }

// Length of the UTF-8 sequence that starts with byte b (1 for a stray byte).
size_t SequenceLength(unsigned char b)
{
    if (b >= 0xF0)
        return 4;
    if (b >= 0xE0)
        return 3;
    if (b >= 0xC0)
        return 2;
    return 1;
}

// The field may fill its array with no terminator, so the scan stops at size. foldedQuery must
// have gone through FoldForSearch already.
bool Contains(const char* text, size_t size, const std::string& foldedQuery)
{
    return FoldForSearch(std::string(text, strnlen(text, size))).find(foldedQuery) != std::string::npos;
}

}  // namespace

std::string ProgrammeDetailText(const EventRecord& event)
{
    // Only the formatted head is bound by this buffer; the extended items are appended to the
    // string and keep their full length.
    char tip[kDetailCapacity];
    FormatProgrammeTip(tip, sizeof tip, &event);
    std::string text = tip;
    for (const ExtendedItem& item : event.extended) {
        text += "\n\n";
        if (!item.heading.empty())
            text += item.heading + "\n";
        text += item.text;
    }
    return text;
}

std::string FoldForSearch(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // A sequence cut off by the end of the text is shortened to the bytes left, so no read
        // passes the end.
        const size_t n = std::min(SequenceLength(b), text.size() - i);
        if (n == 1) {
            out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : static_cast<char>(b);
            ++i;
            continue;
        }
        uint32_t cp = 0;
        if (n == 3) {
            // Full-width A is the bytes EF BC A1, giving 0xFF21; taking off 0xFF01 and adding '!'
            // (0x21) leaves 0x41, which is then lowered to 'a'.
            cp = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
        }
        if (cp >= 0xFF01 && cp <= 0xFF5E) {
            // Full-width ASCII, as broadcasts write most Latin letters and digits.
            auto c = static_cast<char>(cp - 0xFF01 + '!');
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        } else if (cp == 0x3000) {
            out += ' ';
        } else {
            out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

void ProgrammeGridModel::SetScale(const Scale& scale)
{
    scale_ = scale;
    // BoxAt divides by the column width, so it must not be zero; a zero hour height would leave
    // every box without rows.
    scale_.columnWidth = std::max(scale_.columnWidth, 1);
    scale_.pixelsPerHour = std::max(scale_.pixelsPerHour, 1);
    scale_.days = std::max(scale_.days, 1);
    Layout();
}

void ProgrammeGridModel::SetFirstDay(uint32_t mjd)
{
    firstDay_ = mjd;
    Layout();
}

void ProgrammeGridModel::SetGuide(const std::vector<GridService>& services, const std::vector<EventRecord>& events)
{
    std::map<uint16_t, std::vector<EventRecord>> byService;
    for (const EventRecord& e : events)
        byService[e.serviceId].push_back(e);
    columns_.clear();
    columnEvents_.clear();
    for (const GridService& s : services) {
        auto it = byService.find(s.serviceId);
        if (it == byService.end())
            continue;
        columns_.push_back(s);
        columnEvents_.push_back(std::move(it->second));
        // What stays in the map is then the unlisted services only. A service listed twice finds
        // nothing the second time and keeps one column.
        byService.erase(it);
    }
    for (auto& [id, list] : byService) {
        columns_.push_back(GridService{id, std::to_string(id)});
        columnEvents_.push_back(std::move(list));
    }
    Layout();
}

void ProgrammeGridModel::SetReservations(const std::vector<GridReservation>& reservations)
{
    reservations_ = reservations;
    MarkReservations();
}

int ProgrammeGridModel::Width() const { return static_cast<int>(columns_.size()) * scale_.columnWidth; }

int ProgrammeGridModel::Height() const { return DayTop(scale_.days); }

int ProgrammeGridModel::YOf(int64_t seconds) const
{
    const int64_t offset = seconds - DayStart();
    // Floor division, so that times before the first day land above it.
    const int64_t scaled = offset * scale_.pixelsPerHour;
    // At 180 pixels per hour, one second before the top gives scaled = -180, so (180 + 3599) /
    // 3600 = 1 and the row is -1; plain division would give 0.
    return static_cast<int>(scaled >= 0 ? scaled / 3600 : -((-scaled + 3599) / 3600));
}

void ProgrammeGridModel::Layout()
{
    boxes_.clear();
    // Column c owns the boxes from columnFirst_[c] up to columnFirst_[c + 1]: columns of 3, 0 and
    // 2 boxes give 0, 3, 3, 5.
    columnFirst_.assign(1, 0);
    for (size_t c = 0; c < columnEvents_.size(); ++c) {
        LayoutColumn(c, columnEvents_[c]);
        columnFirst_.push_back(boxes_.size());
    }
    MarkReservations();
}

void ProgrammeGridModel::LayoutColumn(size_t column, std::vector<EventRecord>& events)
{
    // Equal starts are ordered by event id, so the result does not hang on input order. The
    // earlier of the two is then cut to no length and gets no box.
    std::sort(events.begin(), events.end(), [](const EventRecord& a, const EventRecord& b) {
        return Seconds(a.start) != Seconds(b.start) ? Seconds(a.start) < Seconds(b.start) : a.eventId < b.eventId;
    });
    const int gridBottom = Height();
    for (size_t i = 0; i < events.size(); ++i) {
        const EventRecord& e = events[i];
        GridBox box;
        box.column = column;
        box.startSeconds = Seconds(e.start);
        box.openEnd = e.durationSeconds < 0 || !HasKnownEnd(e);
        box.endSeconds = box.openEnd ? box.startSeconds + kOpenEndSeconds : box.startSeconds + e.durationSeconds;
        // A moved programme may overlap the one after it until that one is
        // sent again: the earlier box ends where the next begins, and an open
        // end runs up to the next programme.
        if (i + 1 < events.size()) {
            const int64_t next = Seconds(events[i + 1].start);
            if (box.openEnd || box.endSeconds > next)
                box.endSeconds = std::max(next, box.startSeconds);
        }
        // Only the pixels are clipped to the grid; startSeconds stays as broadcast, and the
        // reservation marks and the ordering in Find compare it.
        const int top = std::max(YOf(box.startSeconds), 0);
        const int bottom = std::min(YOf(box.endSeconds), gridBottom);
        // Drops events outside the grid, and those too short to reach another row: at 180 pixels
        // per hour a row is 20 seconds. Box indexes thus need not match event indexes.
        if (bottom <= top)
            continue;
        box.left = static_cast<int>(column) * scale_.columnWidth;
        box.width = scale_.columnWidth;
        box.top = top;
        box.height = bottom - top;
        box.genre = GenreOf(e);
        box.event = e;
        boxes_.push_back(box);
    }
}

void ProgrammeGridModel::MarkReservations()
{
    for (GridBox& box : boxes_) {
        // A reservation by event compares ids and ignores time. One by time takes programmes that
        // start in its half-open span: 19:00 to 20:00 marks a 19:00 start, but not a 20:00 one,
        // nor a programme running since 18:30.
        box.reserved = std::any_of(reservations_.begin(), reservations_.end(), [&box](const GridReservation& r) {
            if (r.byEvent)
                return r.serviceId == box.event.serviceId && r.eventId == box.event.eventId;
            const bool service = r.serviceId == GridReservation::kAnyService || r.serviceId == box.event.serviceId;
            return service && box.startSeconds >= r.startSeconds && box.startSeconds < r.endSeconds;
        });
    }
}

std::vector<std::string> ProgrammeGridModel::DayLabels() const
{
    std::vector<std::string> labels;
    for (int d = 0; d < scale_.days; ++d) {
        const uint32_t mjd = firstDay_ + static_cast<uint32_t>(d);
        int y, m, day;
        MJDtoYMD(mjd, &y, &m, &day);
        char text[32];
        std::snprintf(text, sizeof text, "%02d/%02d(%s)", m, day, WeekdayNames[mjd % 7]);
        labels.emplace_back(text);
    }
    return labels;
}

std::vector<size_t> ProgrammeGridModel::BoxesBetween(int top, int bottom) const
{
    std::vector<size_t> out;
    for (size_t c = 0; c + 1 < columnFirst_.size(); ++c) {
        // For rows 100 to 200, a box whose bottom is 100 is skipped and one whose top is 200 stops
        // the walk, as bottoms are exclusive.
        const auto first = boxes_.begin() + static_cast<std::ptrdiff_t>(columnFirst_[c]);
        const auto last = boxes_.begin() + static_cast<std::ptrdiff_t>(columnFirst_[c + 1]);
        // Boxes of a column never overlap and are in time order.
        auto it = std::partition_point(first, last, [top](const GridBox& b) { return b.top + b.height <= top; });
        for (; it != last && it->top < bottom; ++it)
            out.push_back(static_cast<size_t>(it - boxes_.begin()));
    }
    return out;
}

int ProgrammeGridModel::BoxAt(int x, int y) const
{
    // Tested before the division, which rounds toward zero and would put x = -1 in column 0.
    if (x < 0 || y < 0)
        return -1;
    const size_t column = static_cast<size_t>(x / scale_.columnWidth);
    if (column + 1 >= columnFirst_.size())
        return -1;
    for (size_t i : BoxesBetween(y, y + 1))
        if (boxes_[i].column == column)
            return static_cast<int>(i);
    return -1;
}

int ProgrammeGridModel::FindBox(uint16_t serviceId, uint16_t eventId) const
{
    for (size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].event.serviceId == serviceId && boxes_[i].event.eventId == eventId)
            return static_cast<int>(i);
    return -1;
}

std::vector<size_t> ProgrammeGridModel::Find(const std::string& query) const
{
    std::vector<size_t> found;
    const std::string folded = FoldForSearch(query);
    // A query of blanks alone would match any text holding such a run of spaces; full-width spaces
    // are already plain ones here.
    if (folded.find_first_not_of(' ') == std::string::npos)
        return found;
    for (size_t i = 0; i < boxes_.size(); ++i) {
        const EventRecord& e = boxes_[i].event;
        const bool inExtended = std::any_of(e.extended.begin(), e.extended.end(), [&folded](const ExtendedItem& x) {
            return FoldForSearch(x.text).find(folded) != std::string::npos;
        });
        if (Contains(e.name, sizeof e.name, folded) || Contains(e.text, sizeof e.text, folded) || inExtended)
            found.push_back(i);
    }
    std::stable_sort(found.begin(), found.end(), [this](size_t a, size_t b) {
        return boxes_[a].startSeconds != boxes_[b].startSeconds ? boxes_[a].startSeconds < boxes_[b].startSeconds
                                                                : boxes_[a].column < boxes_[b].column;
    });
    return found;
}

}  // namespace torvex
