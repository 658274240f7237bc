/*
 * Supplies the fixed channel list and a timetable that is computed, not stored: a day's events
 * follow from the channel number, the service index and the MJD. DayEvents lays out one day,
 * ApplyMove shifts one programme in it, and Events and PresentFollowing rebuild the days they need
 * on each call. The constructor searches the unshifted grid, because ApplyMove recognises the
 * programme by the id and start recorded there. Whether the move has been announced is for the
 * caller to say, through a flag.
 */
#include "device/sim/SimChannel.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace torvex {

namespace {

constexpr int64_t kUnixEpochMjd = 40587;
constexpr int64_t kJstOffset = 9 * 3600;

// Minutes of the daily grid, cycled until the day is full.
constexpr int32_t kSlotMinutes[] = {30, 60, 45, 15, 60, 30, 90, 30, 60, 45, 15, 30, 120, 30, 60};

// Titles by the part of the day a programme starts in, with a text each.
struct Title {
    const char* name;
    const char* text;
};
const Title kNight[] = {{"深夜の音楽", "懐かしい名曲を集めました。"}, {"世界の旅", "美しい景色と人々の暮らしを訪ねます。"},
                        {"科学の扉", "身近な不思議を実験で確かめます。"}};
const Title kMorning[] = {{"朝のニュース", "今日の出来事を詳しく伝えます。"},
                          {"天気予報", "各地の天気と週間予報をお伝えします。"},
                          {"連続ドラマ　春の海", "港町に暮らす家族の物語。"},
                          {"料理の時間", "旬の野菜を使った簡単な料理を紹介します。"}};
const Title kDay[] = {{"昼のワイド", "話題の人をスタジオに迎えて。"}, {"将棋の対局", "名人戦の熱戦を中継します。"},
                      {"こども番組", "歌と体操で元気に遊ぼう。"}, {"世界の旅", "美しい景色と人々の暮らしを訪ねます。"}};
const Title kEvening[] = {{"夕方のニュース", "今日の出来事を詳しく伝えます。"}, {"歌の祭典", "人気の歌手が勢ぞろい。"},
                          {"時代劇　江戸の風", "下町の人情と剣の物語。"}, {"スポーツ中継", "注目の一戦を生中継。"}};

template <size_t N>
const Title& Pick(const Title (&titles)[N], size_t k)
{
    return titles[k % N];
}

// Hours 0 to 4 and 23 are night, 5 to 9 morning, 10 to 16 day, 17 to 22 evening. k wraps round the
// chosen list.
const Title& TitleFor(int32_t minuteOfDay, size_t k)
{
    const int32_t hour = minuteOfDay / 60;
    if (hour < 5)
        return Pick(kNight, k);
    if (hour < 10)
        return Pick(kMorning, k);
    if (hour < 17)
        return Pick(kDay, k);
    if (hour < 23)
        return Pick(kEvening, k);
    return Pick(kNight, k);
}


const std::string kFullWidthDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};

std::string FullWidthNumber(uint32_t n)
{
    std::string digits;
    // Tested at the end so that 0 still yields one digit. Digits come out lowest first and are put
    // in front.
    do {
        digits = kFullWidthDigits[n % 10] + digits;
        n /= 10;
    } while (n);
    return digits;
}

SimService MakeService(uint16_t id, const char* name, uint16_t index)
{
    // Index 2 gives PMT PID 0x01F2, video 0x0120, audio 0x0121, data 0x0122 and component tag
    // 0x42. Index 15 would put video at 0x01F0, the PMT PID of index 0.
    const auto base = static_cast<uint16_t>(0x0100 + index * 0x10);
    return {id, name, static_cast<uint16_t>(0x01F0 + index), base, static_cast<uint16_t>(base + 1),
            static_cast<uint16_t>(base + 2), static_cast<uint8_t>(0x40 + index)};
}

}  // namespace

JstSeconds JstNow()
{
    using namespace std::chrono;
    const int64_t unix = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // Unix time 0 becomes 40587 * 86400 + 32400 = 3506749200, which is 09:00 on 1 January 1970 in
    // Japan.
    return unix + kUnixEpochMjd * 86400 + kJstOffset;
}

const std::vector<SimChannel>& SimChannels()
{
    static const std::vector<SimChannel> channels = {
        {20, "みなと放送", 0x7FE0, 0x7FE0,
         {MakeService(0x0400, "みなと放送１", 0), MakeService(0x0401, "みなと放送２", 1),
          MakeService(0x0408, "みなとデータ", 2)}},
        {22, "さくらテレビ", 0x7FE1, 0x7FE1,
         {MakeService(0x0410, "さくらテレビ", 0), MakeService(0x0411, "さくら教育", 1)}},
        {24, "北斗テレビ", 0x7FE2, 0x7FE2,
         {MakeService(0x0420, "北斗テレビ", 0), MakeService(0x0421, "北斗テレビ２", 1),
          MakeService(0x0428, "北斗ワンセグ", 2)}},
    };
    return channels;
}

// Keeps a reference to the channel, which must outlive this object.
SimProgramme::SimProgramme(const SimChannel& channel, JstSeconds clockStart, JstSeconds moveAfter)
    : channel_(channel), clockStart_(clockStart), moveAfter_(moveAfter)
{
    // The first programme of service 0 to start an hour or more from now.
    // Neither the first nor the last of its day, so that the programmes
    // either side of it, which make room, are of the same day.
    for (int64_t day = clockStart / 86400; !movedEventId_; ++day) {
        const std::vector<SimEvent> events = DayEvents(0, day);
        for (size_t i = 1; i + 1 < events.size(); ++i) {
            if (events[i].start >= clockStart + 3600) {
                // Ids start at 1, so 0 means nothing found yet, and the search goes on into the
                // next day.
                movedEventId_ = events[i].eventId;
                movedStart_ = events[i].start;
                break;
            }
        }
    }
}

std::vector<SimEvent> SimProgramme::DayEvents(size_t s, int64_t mjd) const
{
    std::vector<SimEvent> events;
    const JstSeconds dayStart = mjd * 86400;
    int32_t minute = 0;
    // The 15 slot lengths add up to 720 minutes, so 30 slots fill a day from whichever entry k
    // starts at. That stays within the 64 ids a day has.
    for (uint32_t slot = 0; minute < 24 * 60; ++slot) {
        // Channel 20, service 0 starts at k = 20: entry 5 of the lengths, 30 minutes, and the
        // third night title.
        const size_t k = slot + s * 3 + static_cast<size_t>(channel_.id);
        const int32_t length = std::min(kSlotMinutes[k % std::size(kSlotMinutes)], 24 * 60 - minute);
        SimEvent e;
        // Unique over any 8-day window: the day modulo 256 and the slot.
        e.eventId = static_cast<uint16_t>((mjd % 256) * 64 + slot + 1);
        e.start = dayStart + minute * 60;
        e.duration = length * 60;
        const Title& title = TitleFor(minute, k);
        e.name = title.name;
        if (k % 3 == 2)
            e.name += "　第" + FullWidthNumber(static_cast<uint32_t>(mjd % 100 + slot)) + "回";
        e.text = title.text;
        events.push_back(std::move(e));
        minute += length;
    }
    if (s == 1 && !events.empty()) {
        events.back().name = "深夜映画　終了未定";
        events.back().duration = -1;
    }
    return events;
}

void SimProgramme::ApplyMove(std::vector<SimEvent>& day) const
{
    for (size_t i = 0; i + 1 < day.size(); ++i) {
        // Ids repeat after 256 days, so the start is compared too. A day without the programme is
        // left as it is.
        if (day[i].eventId != movedEventId_ || day[i].start != movedStart_)
            continue;
        // The programme before it runs over; the one after gives way.
        if (i > 0 && day[i - 1].duration >= 0)
            day[i - 1].duration += kMoveBy;
        // With starts at 10:00, 10:30 and 11:30, the first now ends at 10:35, the second runs from
        // 10:35 to 11:35 and the third starts at 11:35. The shortest slot is 15 minutes, so the
        // third keeps at least 10.
        day[i].start += kMoveBy;
        day[i + 1].start += kMoveBy;
        day[i + 1].duration -= kMoveBy;
        return;
    }
}

std::vector<SimEvent> SimProgramme::Events(size_t s, JstSeconds from, JstSeconds to, bool moved) const
{
    std::vector<SimEvent> out;
    for (int64_t day = from / 86400 - 1; day * 86400 < to; ++day) {
        std::vector<SimEvent> events = DayEvents(s, day);
        if (moved && s == 0)
            ApplyMove(events);
        for (SimEvent& e : events) {
            // Judged by the start after the move, and half-open, so adjoining windows return each
            // event once.
            if (e.start >= from && e.start < to)
                out.push_back(std::move(e));
        }
    }
    return out;
}

std::vector<SimEvent> SimProgramme::PresentFollowing(size_t s, JstSeconds t, bool moved) const
{
    // A day either side covers the longest event of the grid.
    std::vector<SimEvent> all = Events(s, t - 86400, t + 86400, moved);
    for (size_t i = 0; i < all.size(); ++i) {
        const SimEvent& e = all[i];
        // An event without an announced end is taken to run until the next.
        const JstSeconds end = e.duration >= 0 ? e.start + e.duration
                               : i + 1 < all.size() ? all[i + 1].start
                                                    : e.start + 3600;
        // Events are in start order, so the first one not yet over is on air or next. At its exact
        // end time an event counts as over.
        if (t < end) {
            std::vector<SimEvent> pf{e};
            if (i + 1 < all.size())
                pf.push_back(all[i + 1]);
            return pf;
        }
    }
    return {};
}

}  // namespace torvex
