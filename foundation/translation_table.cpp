// The interface text table: every Vietnamese / English pair the pages show, with an optional
// third spelling that an older literal may still use (an unaccented Vietnamese text or the
// wording of the Windows build).
//
// Index:
//   Device lists and the device card's diagnostic line
//   Shortcut action names
//   Shortcut editor
//   Keyboard chooser and in-game shortcuts card
//   Soundboard page
//   Sidebar and settings page
//   Memory-mode selector
//   First-run audio setup
//   Virtual cable installation result
//   Profile export and JSON import
//   Publishing state of an export
//   Piano toolbar
//   DJ decks and mixer
//
// Lookup takes the first row that matches, so a text must not appear in two rows. Texts that
// named Windows or a Windows-only action carry the Linux wording in both languages; the old
// English wording stays as the row's third text and the old Vietnamese one as its fourth, so a
// page that still passes either gets translated. The cable installation results were shown in
// Vietnamese whatever the language, and still are: their English column repeats the Vietnamese.

#include "foundation/translate_text.h"

#include <iterator>

namespace zuvio {
namespace {

// BuildRowIndex reads the rows in this order and keeps the first row that holds a given text, so a
// text repeated in a later row could never select that row. Rows written with three values get
// oldVi nullptr from the member default. Example: TranslateText("Hủy##cancel", En) cuts at "##",
// finds "Hủy" and returns "Cancel##cancel". "Mặc định (Windows)" matches the first row's fourth
// text and gives "System default" in English, or "Mặc định (hệ thống)" in Vietnamese.
constexpr TranslationRow kRows[] = {
    // [SECTION] Device lists and the device card's diagnostic line
    {"Mặc định (hệ thống)", "System default", nullptr, "Mặc định (Windows)"},
    {"Đầu phát %s chưa hoạt động. Hãy bật thiết bị trong cài đặt âm thanh của hệ thống.",
     "Playback device %s is unavailable. Enable it in the system sound settings.",
     "Playback device %s is unavailable. Enable it in Windows Sound → Playback.",
     "Đầu phát %s chưa hoạt động. Hãy bật thiết bị trong Windows Sound → Playback."},
    {"Hệ thống thấy đầu thu %s, nhưng Zuvio chưa thấy đầu phát tương thích. Hãy kiểm tra mục đầu "
     "phát trong cài đặt âm thanh của hệ thống.",
     "The system lists the recording device %s, but Zuvio found no compatible playback device. "
     "Check the playback devices in the system sound settings.",
     "Windows sees the recording device %s, but Zuvio found no compatible playback device. Check "
     "Windows Sound → Playback.",
     "Windows thấy đầu thu %s, nhưng Zuvio chưa thấy đầu phát tương thích. Hãy kiểm tra Windows "
     "Sound → Playback."},
    {"Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire, Zuvio sẽ tự kết "
     "nối khi máy chủ chạy.",
     "No sound server is running. Start PulseAudio or PipeWire; Zuvio connects by itself as "
     "soon as it runs.",
     "No sound server is running. Start PulseAudio or PipeWire, then rescan.",
     "Chưa có máy chủ âm thanh nào đang chạy. Hãy bật PulseAudio hoặc PipeWire rồi quét lại."},
    {"Lý do: %s", "Reason: %s", nullptr},
    {"Chọn Zuvio Virtual Cable Input hoặc CABLE Input.",
     "Select Zuvio Virtual Cable Input or CABLE Input.", nullptr},
    {"Chưa mở được đầu phát mic ảo. Hãy quét lại rồi chọn lại thiết bị.",
     "Could not open the virtual mic playback device. Rescan and select the device again.",
     nullptr},
    {"Trong game hoặc Discord, chọn Zuvio Virtual Microphone.",
     "In your game or Discord, select Zuvio Virtual Microphone.", nullptr},
    {"Chọn mic vật lý ở mục Micro để gửi giọng nói qua cáp Zuvio.",
     "Select a physical microphone to send your voice through the Zuvio cable.", nullptr},

    // [SECTION] Shortcut action names
    {"Điện thoại", "Phone", nullptr},
    {"Trầm", "Deep", nullptr},
    {"Bộ đàm", "Radio", nullptr},
    {"Nhiễu", "Noisy", nullptr},
    {"Méo tiếng", "Distort", nullptr},
    {"Tiếng vọng", "Echo", nullptr},
    {"Auto (tự ngắt âm cũ)", "Auto (stop previous sound)", nullptr},
    {"Hear Music (nghe nhạc)", "Hear Music (preview audio)", nullptr},
    {"Keyboard (dùng bàn phím)", "Keyboard (keyboard playback)", nullptr},

    // [SECTION] Shortcut editor
    {"Bấm vào tổ hợp phím để đổi. Nhấn Esc để hủy.",
     "Select a shortcut to edit it. Press Esc to cancel.", nullptr},
    {"Hiệu ứng giọng", "Voice effects", nullptr},
    {"Điều khiển Zuvio", "Zuvio controls", nullptr},
    {"Khôi phục phím mặc định", "Restore default shortcuts", nullptr},
    {"Chưa gán", "Unassigned", nullptr},
    {"Nhấn phím…", "Press a key…", nullptr},
    {"Xóa", "Clear", nullptr},

    // [SECTION] Keyboard chooser and in-game shortcuts card
    {"Chọn bàn phím", "Choose keyboard", nullptr},
    {"Tất cả bàn phím", "All keyboards", nullptr},
    {"Bàn phím", "Keyboard", nullptr},
    {"Hai bàn phím đầu", "First two keyboards", nullptr},
    {"Nhận diện bằng cách bấm phím", "Identify by pressing a key", nullptr},
    {"Hãy bấm một phím trên bàn phím muốn dùng.", "Press a key on the keyboard you want.", nullptr},
    {"Phím tắt trong game", "In-game shortcuts", nullptr},
    {"Bàn phím nền sẵn sàng", "Background hotkeys ready", nullptr},
    {"Bàn phím nền chưa sẵn sàng", "Background hotkeys unavailable", nullptr},
    {"Chế độ dự phòng", "Fallback mode", nullptr},
    {"Để nhận phím khi đang chơi game, hãy thêm tài khoản vào nhóm input (sudo usermod -aG "
     "input $USER) rồi đăng nhập lại.",
     "To get keys while a game has the focus, add your account to the input group (sudo "
     "usermod -aG input $USER) and log in again.",
     nullptr},
    {"Mở lại với quyền nâng cao", "Restart with elevated privileges", "Restart as administrator",
     "Mở lại với quyền quản trị"},

    // [SECTION] Soundboard page
    {"Nhấn phím...", "Press keys...", nullptr},
    {"Dừng âm", "Stop audio", nullptr},
    {"Phím tắt đã tắt", "Shortcut off", nullptr},
    {"Đổi phím dừng âm", "Change stop shortcut", nullptr},
    {"Tắt phím dừng âm", "Disable stop shortcut", nullptr},
    {"Bật phím dừng âm", "Enable stop shortcut", nullptr},
    {"Đổi giao diện", "Change theme", nullptr},
    {"MyInstants (tìm VALORANT)", "MyInstants (search VALORANT)", nullptr},
    {"Volume tổng", "Master volume", nullptr},
    {"Đổi file nhạc", "Replace audio file", nullptr},
    {"Chọn file âm thanh khác", "Choose another audio file", nullptr},
    {"Hoán đổi vị trí", "Swap keys", nullptr},
    {"Chọn phím khác để đổi nhạc", "Choose another key to swap sounds", nullptr},
    {"Xóa khỏi phím", "Remove from key", nullptr},
    {"Xóa nhạc và file của phím này", "Delete this key's sound and its file", nullptr},
    {"Mới", "New", nullptr},
    {"Nhập tên hồ sơ:", "Enter profile name:", nullptr},
    {"Hủy", "Cancel", nullptr},
    {"Thư mục", "Folder", nullptr},
    {"Xuất", "Export", nullptr},
    {"Xuất hồ sơ", "Export profile", nullptr},
    {"Không lưu được tệp JSON.", "Could not save the JSON file.", nullptr},
    {"Hãy dùng đuôi tệp .json.", "Use the .json file extension.", nullptr},
    {"Xuất JSON", "Export JSON", nullptr},
    {"JSON có %d phím được lưu bằng liên kết.", "JSON contains %d linked keys.", nullptr},
    {"Mở thư viện Zuvio", "Open Zuvio library", nullptr},
    {"Đóng", "Close", nullptr},
    {"Nhập", "Import", nullptr},
    {"Tạm dừng", "Pause", nullptr},
    {"Tiếp tục", "Resume", nullptr},
    {"Tín hiệu mic", "Microphone input", nullptr},
    {"Nhạc Soundboard / DJ", "Soundboard / DJ music", nullptr},
    {"Chọn file âm thanh", "Choose an audio file", nullptr},
    {"Không thêm được %s vào phím [%s]: %s", "Could not add %s to key [%s]: %s", nullptr},
    {"Chưa chọn âm thanh", "No sound selected", nullptr},
    {"Bắt đầu", "Start", nullptr},
    {"Kết thúc", "End", nullptr},
    {"Tải âm thanh từ liên kết chưa có trong bản này.",
     "Downloading audio from links is not available in this version yet.", nullptr},
    {"Không dùng được tên hồ sơ này.", "This profile name cannot be used.", nullptr},
    {"Sắp có trong bản tới.", "Coming in a later version.", nullptr},
    {"Không tìm thấy thư mục hoặc tệp này.", "No such folder or file.", nullptr},
    {"Thư mục trống.", "This folder is empty.", nullptr},
    {"Mở", "Open", nullptr},
    {"Lên", "Up", nullptr},
    {"Phím", "Key", nullptr},

    // [SECTION] Sidebar and settings page
    {"Thư viện Zuvio", "Zuvio library", nullptr},
    {"Cài đặt", "Settings", nullptr},
    {"Tùy chọn chung", "General", nullptr},
    {"Ngôn ngữ", "Language", nullptr},
    {"Chế độ RAM", "Memory mode", nullptr},
    {"Khởi động cùng hệ thống", "Start at login", "Start with Windows", "Khởi động cùng Windows"},
    {"Phiên bản & cập nhật", "Version & updates", nullptr},
    {"Kiểm tra cập nhật", "Check for updates", nullptr},
    {"Gỡ cài đặt Zuvio", "Uninstall Zuvio", "Uninstall in Windows", "Gỡ cài đặt trong Windows"},
    {"Đang kiểm tra…", "Checking for updates…", nullptr},
    {"Bạn đang dùng phiên bản mới nhất.", "You are using the latest version.", nullptr},
    {"Chưa kết nối được máy chủ cập nhật.", "Could not reach the update server.", nullptr},
    {"Đăng xuất", "Sign out", nullptr},
    {"Đăng nhập", "Sign in", nullptr},
    {"Mở lại trang kết nối", "Reopen sign-in", nullptr},
    {"Đăng ký", "Register", nullptr},
    {"Liên kết", "Links", nullptr},
    {"Bấm để sao chép", "Click to copy", nullptr},
    {"Chưa có mã QR", "QR unavailable", nullptr},
    {"Phím tắt", "Shortcuts", nullptr},
    {"Thiết bị âm thanh, giao diện và tài khoản của bạn.",
     "Your audio devices, appearance and account.", nullptr},
    {"Tùy chọn", "Preferences", nullptr},
    {"Giao diện bàn phím", "Keyboard theme", nullptr},
    {"Phiên bản", "Version", nullptr},
    {"Bản này chưa có kiểm tra cập nhật tự động.",
     "Automatic update checks are not part of this build yet.", nullptr},
    {"Tài khoản & ủng hộ", "Account & support", nullptr},
    {"Bản này chưa cấu hình trang cộng đồng.", "No community page is configured in this build.",
     nullptr},
    {"Tài khoản", "Account", nullptr},
    {"Không cần tài khoản", "No account needed", nullptr},
    {"Bản này không kết nối tài khoản trực tuyến; DJ và Piano mở cho mọi người.",
     "No online account is configured in this build; DJ and Piano are open to everyone.", nullptr},
    {"Đã đăng nhập", "Signed in", nullptr},
    {"Chưa đăng nhập", "Not signed in", nullptr},
    {"Ủng hộ Zuvio", "Support Zuvio", nullptr},
    {"Bản này chưa kết nối thư viện trực tuyến.", "No online library is connected in this build.",
     nullptr},
    {"Sắp ra mắt", "Coming soon", nullptr},
    {"Trang này đang được hoàn thiện và sẽ có trong bản cập nhật tới.",
     "This page is being finished and arrives in an upcoming update.", nullptr},
    {"Đơn giản", "Simple", nullptr},
    {"Bình thường", "Normal", nullptr},
    {"Màu mè", "Colorful", nullptr},

    // [SECTION] Memory-mode selector
    {"Tiết kiệm", "Memory saver", nullptr},
    {"Nạp sẵn nhạc để phát ngay.", "Preload tracks for immediate playback.", nullptr},
    {"Nạp phần còn lại của bài dài khi đang phát.", "Load the rest of long tracks during playback.",
     nullptr},
    {"Thiết bị không tên", "Unnamed device", "(Thiet bi khong ten)"},
    {"Chưa chọn thiết bị", "No device selected", nullptr},
    {"Chưa chọn", "Not selected", "Chua chon"},
    {"Tắt đầu ra mic ảo", "Virtual mic output off", nullptr},
    {"Thiết bị", "Device", nullptr},
    {"Quét lại thiết bị", "Rescan devices", nullptr},
    {"Chọn micro", "Select microphone", nullptr},
    {"Chọn mic ảo", "Select virtual microphone", nullptr},
    {"Chọn tai nghe hoặc loa", "Select headphones or speakers", nullptr},
    {"Thiết bị âm thanh", "Audio devices", nullptr},
    {"Micro", "Microphone", nullptr},
    {"Âm lượng", "Volume", nullptr},
    {"Nghe giọng mình", "Hear my voice", nullptr},
    {"Mic ảo", "Virtual mic", nullptr},
    {"Cài mic ảo Zuvio", "Install Zuvio virtual mic", "Install VB-CABLE", "Cài VB-CABLE"},
    {"Đang cài…", "Installing…", nullptr},
    {"Tai nghe / Loa", "Headphones / Speakers", nullptr},
    {"Chưa mở được tai nghe. Hãy chọn lại thiết bị.",
     "Could not open headphones. Select a device again.", nullptr},

    // [SECTION] First-run audio setup
    {"Quét lại danh sách thiết bị âm thanh", "Rescan the audio device list",
     "Quet lai danh sach thiet bi am thanh"},
    {"Chọn micro thu giọng thật của bạn.", "Select the microphone that records your voice.",
     "Chon Micro thu am giong that cua ban."},
    {"Chọn tai nghe hoặc loa để nghe lại âm thanh.",
     "Select the headphones or speakers you listen on.",
     "Chon Tai nghe / Loa de nghe kiem am am thanh."},
    {"Tai nghe đã ngắt kết nối", "Headphones disconnected", nullptr},
    {"Đang tạo mic ảo Zuvio… vui lòng chờ!", "Creating the Zuvio virtual mic… please wait!",
     "DANG MO TRINH CAI VB-CABLE... VUI LONG CHO!"},
    {"Chọn Zuvio Virtual Cable Input hoặc CABLE Input. Trong game hoặc Discord, chọn Zuvio Virtual "
     "Microphone hoặc CABLE Output tương ứng.",
     "Select Zuvio Virtual Cable Input or CABLE Input. In your game or Discord, select the "
     "matching Zuvio Virtual Microphone or CABLE Output.",
     nullptr},
    {"Tự động khởi động khi đăng nhập", "Launch automatically when you log in",
     "Tu dong khoi dong cung Windows", "Tự động khởi động cùng Windows"},
    {"Tự ngắt", "Auto", nullptr},
    {"Tự động ngắt âm thanh cũ khi bấm âm thanh mới",
     "Stop the previous sound when a new one is played",
     "Tu dong ngat am thanh cu khi bam am thanh moi"},
    {"Nghe nhạc", "Hear Music", nullptr},
    {"Nghe lại nhạc trên tai nghe của bạn", "Preview music in your headphones",
     "Nghe lai nhac tren tai nghe cua ban"},
    {"Sử dụng bàn phím để phát âm thanh khi chơi game",
     "Play sounds with your keyboard while gaming",
     "Su dung ban phim de phat am thanh khi choi game"},

    // [SECTION] Virtual cable installation result
    {"Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone.",
     "Mic ảo đã sẵn sàng. Trong game hoặc Discord, hãy chọn Zuvio Virtual Microphone.", nullptr,
     "Mic ảo CABLE đã sẵn sàng. Hãy khởi động lại máy tính để âm thanh hoạt động ổn định trong mọi "
     "Game và Discord."},
    {"Đã tạo cáp âm thanh ảo, nhưng hệ thống chưa thấy thiết bị mới. Hãy quét lại thiết bị.",
     "Đã tạo cáp âm thanh ảo, nhưng hệ thống chưa thấy thiết bị mới. Hãy quét lại thiết bị.",
     nullptr,
     "Driver VB-CABLE đã được nạp. Windows cần khởi động lại để nhận diện thiết bị CABLE Input "
     "mới."},
    {"Chưa cài được mic ảo. Hãy kiểm tra máy chủ âm thanh (PulseAudio hoặc PipeWire) đang chạy rồi "
     "thử lại.",
     "Chưa cài được mic ảo. Hãy kiểm tra máy chủ âm thanh (PulseAudio hoặc PipeWire) đang chạy rồi "
     "thử lại.",
     nullptr,
     "Chưa cài được mic ảo. Hãy chạy lại bộ cài Zuvio và đồng ý khi Windows hỏi quyền cài thiết "
     "bị."},
    {"Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống.",
     "Đã cài cáp ảo, nhưng hệ thống không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong cài đặt âm thanh của hệ thống.",
     nullptr,
     "VB-CABLE đã cài, nhưng Windows không cho Zuvio khôi phục thiết bị đầu ra trước đó. Hãy chọn "
     "lại loa hoặc tai nghe trong Cài đặt âm thanh Windows."},
    {"Khởi động lại máy", "Restart computer", "Reset PC"},
    {"Khởi động lại sau", "Restart later", "Reset PC later"},

    // [SECTION] Profile export and JSON import
    {"JSON chỉ lưu các phím có âm thanh thêm bằng liên kết. Khi bạn đã đăng nhập, Zuvio cũng đăng "
     "JSON lên thư viện công khai dưới tên tài khoản của bạn. Mỗi tài khoản đăng tối đa 3 hồ sơ.",
     "The JSON contains only keys with audio added by link. When you are signed in, Zuvio also "
     "publishes the JSON to the public library under your account. Each account can publish up to "
     "3 profiles.",
     nullptr},
    {"Đang nhập profile", "Importing profile", nullptr},

    // [SECTION] Publishing state of an export
    {"Đã lưu JSON. Đang đăng lên Zuvio…", "JSON saved. Publishing to Zuvio…", nullptr},
    {"Đã lưu JSON và đăng lên thư viện Zuvio.", "JSON saved and published to the Zuvio library.",
     nullptr},
    {"Đã lưu JSON. Đăng nhập Zuvio rồi xuất lại để đăng lên web.",
     "JSON saved. Sign in to Zuvio and export again to publish.", nullptr},
    {"Đã lưu JSON. Tài khoản đã có 3 hồ sơ. Xóa một hồ sơ trong thư viện trước khi đăng thêm.",
     "JSON saved. Your account has 3 profiles. Remove one from the library before publishing "
     "another.",
     nullptr},
    {"Đã lưu JSON. Hồ sơ đăng lên web cần ít nhất một liên kết âm thanh hợp lệ và phải nằm trong "
     "giới hạn dung lượng.",
     "JSON saved. A published profile needs at least one valid audio link and must fit the upload "
     "limit.",
     nullptr},
    {"Đã lưu JSON. Đăng lên web chưa thành công. Bạn có thể xuất lại.",
     "JSON saved. Publishing failed. You can try exporting again.", nullptr},

    // [SECTION] Piano toolbar
    {"Chọn bàn phím để chơi Piano", "Select piano keyboard", nullptr},
    {"Thư viện EOP", "EOP library", nullptr},
    {"Phát", "Play", nullptr},
    {"Luyện tập", "Practice", nullptr},
    {"Thoát tập", "Exit practice", nullptr},
    {"Tốc độ %.2fx", "Speed %.2fx", nullptr},
    {"Cài đặt phím", "Key settings", nullptr},
    {"Chơi bằng bàn phím máy tính", "Play with computer keyboard", nullptr},

    // [SECTION] DJ decks and mixer
    {"Về đầu", "Restart", nullptr},
    {"Tắt loop", "Disable loop", nullptr},
    {"%d / %d FX bật", "%d / %d FX on", nullptr},
    {"Bàn trộn DJ", "DJ Mixer", nullptr},
    {"Hiệu ứng phanh", "Brake effect", nullptr},
    {"Hiệu ứng tua", "Rewind effect", nullptr},
    {"Nhạc", "Music", nullptr},
    {"Đổi giữa điều khiển DJ và các phím phát nhạc",
     "Switch between DJ controls and Soundboard keys", nullptr},
    {"Đổi deck đang điều khiển", "Switch controlled deck", nullptr},
    {"Bấm 1 hai lần để chọn FX 11. Giữ 1 rồi bấm 2 để chọn FX 12.",
     "Double-tap 1 for FX 11. Hold 1 and press 2 for FX 12.", nullptr},
    {"Giữ 1 rồi bấm 2 để chọn FX 12.", "Hold 1 and press 2 for FX 12.", nullptr},
    {"Số giây tua lùi", "Rewind interval (seconds)", nullptr},
    {"Áp dụng", "Apply", nullptr},
    {"Tắt tất cả FX", "All FX off", nullptr},
    {"Chọn nhạc từ Soundboard", "Choose a track from the Soundboard", nullptr},
    {"Mức", "Level", nullptr},
    {"Nhấp để tua về đầu", "Click to go back to the start", nullptr},
    {"Đang tải...", "Loading...", nullptr},
};

} // namespace

// The span covers the whole static array, so it stays valid for the program's life. The row
// numbers stored by BuildRowIndex and returned by FindTranslationRow index this same span.
// Inserting or reordering rows shifts those numbers and can change which row wins a shared text.
std::span<const TranslationRow> TranslationTable() {
    return {kRows, std::size(kRows)};
}

} // namespace zuvio
