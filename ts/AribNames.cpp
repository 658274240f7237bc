/*
 * Turns numeric broadcast codes into display names through constant tables and switches. The
 * lookups share no mutable state and don't depend on each other, so they can be called in any
 * order. Each returns a pointer to a string literal, which the caller must not free, and answers
 * an unlisted code with "" instead of null.
 */
#include "ts/AribNames.h"

#include "ts/EventRecord.h"

#include <array>

namespace torvex {

namespace {

using SubGenres = std::array<const char*, 16>;

constexpr std::array<const char*, 16> kGenres = {
    "ニュース／報道", "スポーツ", "情報／ワイドショー", "ドラマ", "音楽", "バラエティ", "映画", "アニメ／特撮",
    "ドキュメンタリー／教養", "劇場／公演", "趣味／教育", "福祉", "", "", "拡張", "その他",
};

// Indexed by the same level-1 code as kGenres, so the two must stay in step. Entry 14 is empty
// here though kGenres names it.
constexpr std::array<const char*, 16> kGenresEnglish = {
    "News / Current affairs", "Sports", "Magazines / Reports / Documentary", "Movie / Drama", "Music",
    "Show / Game show", "Movie", "Children's / Youth programmes", "Education / Science / Factual topics",
    "Arts / Culture (without music)", "Leisure hobbies", "Social / Political issues / Economics", "", "", "",
    "Other",
};

// Only levels 0 to 11 have a row. Keep all 16 strings in each: a shorter row would compile, but
// its tail would be null pointers instead of "".
constexpr std::array<SubGenres, 12> kSubGenres = {{
    {"定時・総合", "天気", "特集・ドキュメント", "政治・国会", "経済・市況", "海外・国際", "解説", "討論・会談",
     "報道特番", "ローカル・地域", "交通", "", "", "", "", "その他"},
    {"スポーツニュース", "野球", "サッカー", "ゴルフ", "その他の球技", "相撲・格闘技", "オリンピック・国際大会",
     "マラソン・陸上・水泳", "モータースポーツ", "マリン・ウィンタースポーツ", "競馬・公営競技", "", "", "", "",
     "その他"},
    {"芸能・ワイドショー", "ファッション", "暮らし・住まい", "健康・医療", "ショッピング・通販", "グルメ・料理",
     "イベント", "番組紹介・お知らせ", "", "", "", "", "", "", "", "その他"},
    {"国内ドラマ", "海外ドラマ", "時代劇", "", "", "", "", "", "", "", "", "", "", "", "", "その他"},
    {"国内ロック・ポップス", "海外ロック・ポップス", "クラシック・オペラ", "ジャズ・フュージョン", "歌謡曲・演歌",
     "ライブ・コンサート", "ランキング・リクエスト", "カラオケ・のど自慢", "民謡・邦楽", "童謡・キッズ",
     "民族音楽・ワールドミュージック", "", "", "", "", "その他"},
    {"クイズ", "ゲーム", "トークバラエティ", "お笑い・コメディ", "音楽バラエティ", "旅バラエティ", "料理バラエティ",
     "", "", "", "", "", "", "", "", "その他"},
    {"洋画", "邦画", "アニメ", "", "", "", "", "", "", "", "", "", "", "", "", "その他"},
    {"国内アニメ", "海外アニメ", "特撮", "", "", "", "", "", "", "", "", "", "", "", "", "その他"},
    {"社会・時事", "歴史・紀行", "自然・動物・環境", "宇宙・科学・医学", "カルチャー・伝統文化", "文学・文芸",
     "スポーツ", "ドキュメンタリー全般", "インタビュー・討論", "", "", "", "", "", "", "その他"},
    {"現代劇・新劇", "ミュージカル", "ダンス・バレエ", "落語・演芸", "歌舞伎・古典", "", "", "", "", "", "", "", "",
     "", "", "その他"},
    {"旅・釣り・アウトドア", "園芸・ペット・手芸", "音楽・美術・工芸", "囲碁・将棋", "麻雀・パチンコ", "車・オートバイ",
     "コンピュータ・ＴＶゲーム", "会話・語学", "幼児・小学生", "中学生・高校生", "大学生・受験", "生涯教育・資格",
     "教育問題", "", "", "その他"},
    {"高齢者", "障害者", "社会福祉", "ボランティア", "手話", "文字（字幕）", "音声解説", "", "", "", "", "", "", "", "",
     "その他"},
}};

}  // namespace

const char* GenreName(uint8_t level1)
{
    return level1 < kGenres.size() ? kGenres[level1] : "";
}

// Level 1 is checked before it indexes, so 12 to 15 give "" here even where GenreName has a name,
// as for 15.
const char* SubGenreName(uint8_t level1, uint8_t level2)
{
    return level1 < kSubGenres.size() && level2 < 16 ? kSubGenres[level1][level2] : "";
}

const char* GenreEnglishName(uint8_t level1)
{
    return level1 < kGenresEnglish.size() ? kGenresEnglish[level1] : "";
}

// The high four bits choose the resolution and VideoAspectName reads the low four: 0xB3 gives
// "1080i" here and "16:9" there.
const char* VideoResolutionName(uint8_t componentType)
{
    switch (componentType >> 4) {
    case 0x0: return "480i";
    case 0x9: return "2160p";
    case 0xA: return "480p";
    case 0xB: return "1080i";
    case 0xC: return "720p";
    case 0xD: return "240p";
    case 0xE: return "1080p";
    default: return "";
    }
}

// Values 2 and 3 share a name, so the code can't be recovered from it.
const char* VideoAspectName(uint8_t componentType)
{
    switch (componentType & 0x0F) {
    case 0x1: return "4:3";
    case 0x2:
    case 0x3: return "16:9";
    case 0x4: return ">16:9";
    default: return "";
    }
}

const char* AudioModeName(uint8_t componentType)
{
    // Entry 0 is a filler that lets the code index directly: 3 gives "stereo", 9 gives "5.1".
    static constexpr std::array<const char*, 10> kModes = {
        "", "mono", "dual mono", "stereo", "2/1", "3/0", "2/2", "3/1", "3/2", "5.1",
    };
    return componentType < kModes.size() ? kModes[componentType] : "";
}

// Coarser than AudioModeName: code 2 becomes "bilingual", and 4 to 9 all become "surround", so
// "2/1" and "5.1" end up alike.
const char* AudioXmltvStereo(uint8_t componentType)
{
    if (componentType == 1)
        return "mono";
    if (componentType == 2)
        return "bilingual";
    if (componentType == 3)
        return "stereo";
    return componentType >= 4 && componentType <= 9 ? "surround" : "";
}

const char* StreamKindName(uint8_t streamType)
{
    switch (streamType) {
    case 0x01: return "MPEG-1 video";
    case 0x02: return "MPEG-2 video";
    case 0x03: return "MPEG-1 audio";
    case 0x04: return "MPEG-2 audio";
    case 0x05: return "private sections";
    case 0x06: return "private PES (captions, superimposed text)";
    case 0x0B: return "DSM-CC U-N messages";
    case 0x0D: return "DSM-CC data carousel";
    case 0x0F: return "AAC audio (ADTS)";
    case 0x11: return "AAC audio (LATM)";
    case 0x1B: return "H.264 video";
    case 0x24: return "H.265 video";
    default: return "";
    }
}

// Takes a plain byte, so the compiler won't point out an enumerator without a case; a new kind
// gives "" until it is added here.
const char* EventKindName(uint8_t kind)
{
    switch (kind) {
    case EVENTKIND_PF_ACTUAL: return "present/following actual";
    case EVENTKIND_PF_OTHER: return "present/following other";
    case EVENTKIND_SCHEDULE_ACTUAL: return "schedule actual";
    case EVENTKIND_SCHEDULE_OTHER: return "schedule other";
    default: return "";
    }
}

}  // namespace torvex
