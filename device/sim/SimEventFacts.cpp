/*
 * Looks up what is broadcast about a programme from the start of its title. FactsForTitle scans
 * one table from the top and takes the first row that fits, and SentName uses it to add the
 * symbols to the name. A new title in the timetable needs a row here, or it gets the plain
 * default.
 */
#include "device/sim/SimEventFacts.h"

#include <iterator>

namespace torvex {

namespace {

constexpr const char* kSubtitled = "\U0001F211";  // [字]
constexpr const char* kStereoSound = "\U0001F213";  // [デ]
constexpr const char* kBilingual = "\U0001F214";  // [二]
constexpr const char* kRepeat = "\U0001F21E";  // [再]
constexpr const char* kNew = "\U0001F21F";  // [新]
constexpr const char* kFinal = "\U0001F221";  // [終]

struct TitleFacts {
    const char* title;  // start of the programme name
    const char* english;
    const char* symbols;
    uint8_t genre;
    uint8_t videoType;
    uint8_t audioType;
    const char* cast;
    const char* content;
};

constexpr uint8_t kHd = 0xB3;     // 1080i 16:9
constexpr uint8_t kSd = 0x03;     // 480i 16:9
constexpr uint8_t kMono = 0x01;
constexpr uint8_t kDualMono = 0x02;
constexpr uint8_t kStereo = 0x03;
constexpr uint8_t kSurround = 0x09;  // 3/2+LFE

const TitleFacts kFacts[] = {
    {"深夜の音楽", "Midnight Music", kStereoSound, 0x40, kHd, kStereo, "ピアノ：山田花子", "懐かしい名曲をピアノで。"},
    {"世界の旅", "Around the World", kBilingual, 0x81, kHd, kDualMono, "語り：佐藤一郎",
     "世界の町を訪ね、人々の暮らしと美しい景色を紹介します。"},
    {"科学の扉", "The Door of Science", kSubtitled, 0x83, kHd, kStereo, "解説：鈴木次郎", "身近な不思議を実験で。"},
    {"朝のニュース", "Morning News", kSubtitled, 0x00, kHd, kStereo, "キャスター：高橋三郎", "今日の出来事。"},
    {"天気予報", "Weather", "", 0x01, kSd, kMono, "気象予報士：田中四郎", "各地の天気。"},
    {"連続ドラマ", "The Spring Sea", kRepeat, 0x30, kHd, kStereo, "出演：伊藤五月、渡辺六郎",
     "港町に暮らす家族の物語。第一部の再放送です。"},
    {"料理の時間", "Cooking Time", kSubtitled, 0x25, kHd, kStereo, "講師：山本七子", "旬の野菜で作る簡単な料理。"},
    {"昼のワイド", "Midday Live", "", 0x20, kHd, kStereo, "司会：中村八郎", "話題の人をスタジオに迎えて。"},
    {"将棋の対局", "Shogi Match", "", 0xA3, kHd, kStereo, "解説：小林九段", "名人戦の熱戦を中継します。"},
    {"こども番組", "Kids Time", kNew, 0xA8, kHd, kStereo, "出演：うたのおねえさん", "歌と体操で元気に遊ぼう。"},
    {"夕方のニュース", "Evening News", kSubtitled, 0x00, kHd, kStereo, "キャスター：加藤十和", "今日の出来事。"},
    {"歌の祭典", "Festival of Song", kStereoSound, 0x45, kHd, kSurround, "出演：人気の歌手たち", "人気の歌手が勢ぞろい。"},
    {"時代劇", "The Wind of Edo", kSubtitled, 0x32, kHd, kStereo, "出演：吉田剣之介", "下町の人情と剣の物語。"},
    {"スポーツ中継", "Live Sports", "", 0x11, kHd, kStereo, "実況：山田太郎", "注目の一戦を生中継。"},
    {"深夜映画", "The Late Film", kFinal, 0x61, kHd, kStereo, "出演：海外の名優たち",
     "シリーズ最終作。字幕スーパーでお送りします。"},
};

// Long enough that its text runs over into a second descriptor.
std::string LongStory(const char* content)
{
    std::string story;
    // Nothing is put between the six copies: the 6 characters of 各地の天気。 become 36.
    for (int i = 0; i < 6; ++i)
        story += content;
    return story;
}

}  // namespace

SimEventFacts FactsForTitle(const std::string& name)
{
    for (const TitleFacts& f : kFacts) {
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        if (name.rfind(f.title, 0) != 0)
            continue;
        // The bilingual flag is derived from the audio type, so the two cannot disagree.
        return {f.symbols,
                f.genre,
                f.videoType,
                f.audioType,
                f.audioType == kDualMono,
                {{"番組内容", LongStory(f.content)}, {"出演者", f.cast}, {"英語題名", f.english}}};
    }
    // There are no items here, so WriteExtendedEvent writes nothing for such a programme.
    return {"", 0xF0, kHd, kStereo, false, {}};
}

std::string SentName(const std::string& name)
{
    // Expects the bare name: one that already has its symbols would still match and get them
    // twice.
    const std::string symbols = FactsForTitle(name).symbols;
    return symbols.empty() ? name : name + " " + symbols;
}

}  // namespace torvex
