// TranslateText: key cut at "##", first matching row, suffix kept, unmatched input unchanged.

#include "foundation/translate_text.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zuvio {
namespace {

struct LookupCase {
    const char* input;
    UiLanguage lang;
    const char* expected;
};

constexpr UiLanguage EN = UiLanguage::En;
constexpr UiLanguage VI = UiLanguage::Vi;

const LookupCase kCases[] = {
    // Either language's text finds the row; the result is the asked language's text.
    {"Điện thoại", EN, "Phone"},
    {"Phone", VI, "Điện thoại"},
    {"Phone", EN, "Phone"},
    {"Điện thoại", VI, "Điện thoại"},
    {"Tạm dừng", EN, "Pause"},
    {"Resume", VI, "Tiếp tục"},
    {"JSON contains %d linked keys.", VI, "JSON có %d phím được lưu bằng liên kết."},
    // Identifier suffixes survive; "###" starts at the first "##".
    {"Settings##nav", VI, "Cài đặt##nav"},
    {"Export profile###ExportLinksNotice", VI, "Xuất hồ sơ###ExportLinksNotice"},
    {"Xuất hồ sơ###ExportLinksNotice", EN, "Export profile###ExportLinksNotice"},
    {"Clear##row3##x", VI, "Xóa##row3##x"},
    // Third spellings: the first-run dialog's unaccented tooltips.
    {"Tu dong ngat am thanh cu khi bam am thanh moi", EN,
     "Stop the previous sound when a new one is played"},
    {"Tu dong ngat am thanh cu khi bam am thanh moi", VI,
     "Tự động ngắt âm thanh cũ khi bấm âm thanh mới"},
    {"Nghe lai nhac tren tai nghe cua ban##tip", EN, "Preview music in your headphones##tip"},
    {"Su dung ban phim de phat am thanh khi choi game", EN,
     "Play sounds with your keyboard while gaming"},
    {"Tu dong khoi dong cung Windows", EN, "Launch automatically when you log in"},
    {"Tu dong khoi dong cung Windows", VI, "Tự động khởi động khi đăng nhập"},
    // Windows wording still reaches the Linux wording.
    {"Start with Windows", EN, "Start at login"},
    {"Start with Windows##startup", VI, "Khởi động cùng hệ thống##startup"},
    {"Mặc định (Windows)", EN, "System default"},
    {"Restart as administrator", VI, "Mở lại với quyền nâng cao"},
    {"Reset PC", EN, "Restart computer"},
    // The Windows build's Vietnamese wording reaches the Linux wording in both languages.
    {"Khởi động cùng Windows", EN, "Start at login"},
    {"Khởi động cùng Windows##startup", VI, "Khởi động cùng hệ thống##startup"},
    {"Tự động khởi động cùng Windows", EN, "Launch automatically when you log in"},
    {"Gỡ cài đặt trong Windows", VI, "Gỡ cài đặt Zuvio"},
    {"Mở lại với quyền quản trị", EN, "Restart with elevated privileges"},
    {"Đầu phát %s chưa hoạt động. Hãy bật thiết bị trong Windows Sound → Playback.", EN,
     "Playback device %s is unavailable. Enable it in the system sound settings."},
    // Cable installation results stay Vietnamese in both languages, old wording included.
    {"Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone.", EN,
     "Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone."},
    {"Mic ảo CABLE đã sẵn sàng. Hãy khởi động lại máy tính để âm thanh hoạt động ổn định trong "
     "mọi Game và Discord.",
     EN, "Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone."},
    {"Driver VB-CABLE đã được nạp. Windows cần khởi động lại để nhận diện thiết bị CABLE Input "
     "mới.",
     EN, "Đã tạo cáp âm thanh ảo, nhưng hệ thống chưa thấy thiết bị mới. Hãy quét lại thiết bị."},
    {"Chưa cài được mic ảo. Hãy chạy lại bộ cài Zuvio và đồng ý khi Windows hỏi quyền cài thiết "
     "bị.",
     EN,
     "Chưa cài được mic ảo. Hãy kiểm tra máy chủ âm thanh (PulseAudio hoặc PipeWire) đang chạy "
     "rồi thử lại."},
    {"VB-CABLE đã cài, nhưng Windows không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong Cài đặt âm thanh Windows.",
     EN,
     "Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống."},
    {"Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống.",
     VI,
     "Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống."},
    // Exact comparison only: no trimming, no case folding, no prefix match.
    {"phone", VI, "phone"},
    {"Phone ", VI, "Phone "},
    {"Pho", VI, "Pho"},
    {"Dừng âm thanh", EN, "Dừng âm thanh"},
    {"8-Bit", VI, "8-Bit"},
    // Unmatched input comes back whole, suffix included; so does an empty key.
    {"Not in the table##id", VI, "Not in the table##id"},
    {"##onlyAnId", EN, "##onlyAnId"},
    {"##", VI, "##"},
    {"", EN, ""},
};

TEST(TranslateText, LookupTable) {
    for (const LookupCase& c : kCases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\" lang " + LanguageCode(c.lang));
        EXPECT_EQ(TranslateText(std::string_view(c.input), c.lang), c.expected);
        EXPECT_EQ(TranslateText(c.input, c.lang), c.expected); // the C-string form agrees
    }
}

TEST(TranslateText, NullTextGivesEmpty) {
    EXPECT_EQ(TranslateText(static_cast<const char*>(nullptr), UiLanguage::Vi), "");
}

TEST(TranslateText, EveryRowRoundTripsInBothLanguages) {
    const auto table = TranslationTable();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const TranslationRow& row = table[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + row.en);
        EXPECT_EQ(TranslateText(row.vi, UiLanguage::En), row.en);
        EXPECT_EQ(TranslateText(row.en, UiLanguage::Vi), row.vi);
        for (const char* older : {row.alt, row.oldVi}) {
            if (older == nullptr) continue;
            EXPECT_EQ(TranslateText(older, UiLanguage::En), row.en);
            EXPECT_EQ(TranslateText(older, UiLanguage::Vi), row.vi);
        }
    }
}

// A page may keep several translated labels for a whole frame; later lookups (many more than
// a small ring of buffers would hold) must not change what it holds.
TEST(TranslateText, EarlierResultsStayIntact) {
    const std::string first = TranslateText("Settings##a", UiLanguage::Vi);
    const std::string second = TranslateText("Phone##b", UiLanguage::Vi);
    for (int i = 0; i < 64; ++i)
        TranslateText("Clear##row" + std::to_string(i), UiLanguage::Vi);
    EXPECT_EQ(first, "Cài đặt##a");
    EXPECT_EQ(second, "Điện thoại##b");
}

// Worker threads and the UI thread may translate at once, also on the very first lookup.
TEST(TranslateText, ConcurrentLookupsAgree) {
    const auto table = TranslationTable();
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const UiLanguage lang = t % 2 == 0 ? UiLanguage::Vi : UiLanguage::En;
            for (int round = 0; round < 20; ++round) {
                for (const TranslationRow& row : table) {
                    const std::string want =
                        std::string(lang == UiLanguage::Vi ? row.vi : row.en) + "##k";
                    if (TranslateText(std::string(row.en) + "##k", lang) != want) ++mismatches[t];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
} // namespace zuvio
