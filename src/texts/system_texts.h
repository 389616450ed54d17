#pragma once
// The system's own texts: what the user reads, the markers the service's
// pages are searched for, and the names of the program's files. They are
// written here in UTF-8, each once, and reach Text only through
// codepage::SystemText, so the same table serves GBK and UTF-8 systems.
//
// Plain data, with nothing to link: every layer may read it.

namespace qp::texts {

// The window and its controls.
inline constexpr char kWindowTitle[] = "我";
// Linux file managers have no Send To: the entries are under Scripts
// (GNOME Files, Caja), among the actions (Nemo, Dolphin) and in Open With.
#ifdef _WIN32
inline constexpr char kHintLabel[] = "选择文件-鼠标右键-发送到-Quillpost";
#else
inline constexpr char kHintLabel[] = "选择文件-鼠标右键-脚本或打开方式-Quillpost";
#endif
inline constexpr char kInstallButton[] = "关联右键";
inline constexpr char kRemoveButton[] = "取消关联";
inline constexpr char kStatusAtStart[] = "正在创建链接...";
// The sign-in the window offers while no account is set; what went wrong
// shows on the line below the fields.
inline constexpr char kUsernameLabel[] = "用户名";
inline constexpr char kPasswordLabel[] = "密码";
inline constexpr char kSignInButton[] = "登录";
inline constexpr char kStatusSigningIn[] = "正在登录...";
inline constexpr char kFillInBoth[] = "请填写用户名和密码";
inline constexpr char kNoLineBreaks[] = "用户名和密码不能含有换行";

// The status line in upload mode. While the file goes out, the uploading
// text is followed by the share sent and the speed: "上传文件... 42% 18.3 MB/s".
inline constexpr char kStatusUploading[] = "上传文件...";
inline constexpr char kSpeedUnit[] = "MB/s";
inline constexpr char kStatusSignedIn[] = "判断账号信息...";
inline constexpr char kStatusLinkCopied[] =
    "创建链接成功!并且已经复制到剪辑版，请按 Ctrl + V 粘贴！";
// When no clipboard took the links: they stand selectable below this line,
// and the window stays until the user closes it.
inline constexpr char kStatusLinkNotCopied[] =
    "创建链接成功!但无法复制到剪辑版，请选中下面的链接复制：";
// The terminal form's success line: the links are on standard output and the
// clipboard is left alone.
inline constexpr char kStatusLinkPrinted[] = "创建链接成功!";
// A share with its password on is useless without it: the line for it, on
// the clipboard and standard output alike, is the link, a blank, this and
// the password ("https://…/i5abcde 密码:ab12").
inline constexpr char kSharePasswordLabel[] = "密码:";
// With several files, which one is going: "上传文件... 2/3 b.txt".
inline constexpr char kFileOfFiles[] = "/";

// Message boxes and their captions.
inline constexpr char kErrorCaption[] = "错误";
inline constexpr char kNoticeCaption[] = "提示";
inline constexpr char kUploadFailed[] = "上传文件失败 -1";
// After a message, what went wrong: in a box on lines of their own; in the
// terminal form on the message's line, after the first separator and
// between one another.
inline constexpr char kDetailSeparator[] = " — ";
inline constexpr char kDetailsSeparator[] = "; ";
// With several files: how many went, and each failed file with its cause.
inline constexpr char kSummary[] = "共 {共} 个文件：成功 {成功} 个，失败 {失败} 个";
inline constexpr char kFileCauseSeparator[] = "：";

// The causes of a failure, after its message.
inline constexpr char kCauseFileMissing[] = "文件不存在";
inline constexpr char kCauseNotAFile[] = "不是普通文件（文件夹、管道或设备）";
inline constexpr char kCauseFileUnreadable[] = "文件无法读取";
inline constexpr char kCauseFileTooLarge[] = "文件太大，无法一次上传（上限 4 GB）";
inline constexpr char kCauseFileChanged[] = "文件在上传过程中被改动或无法读取";
inline constexpr char kCauseNameNotResolved[] = "无法连接服务：找不到服务器的地址";
inline constexpr char kCauseCannotConnect[] = "无法连接服务：连接被拒绝";
inline constexpr char kCauseConnectionLost[] = "与服务的连接中断";
inline constexpr char kCauseTimedOut[] = "连接服务超时";
inline constexpr char kCauseCertificateRejected[] = "服务器的证书未通过验证";
inline constexpr char kCauseSecureConnectionFailed[] = "安全连接失败：无法与服务建立加密连接";
inline constexpr char kCauseServerError[] = "服务出错，请稍后再试";
inline constexpr char kCauseNoAnswer[] = "服务的回答无法读取";
inline constexpr char kCauseWrongCredentials[] = "用户名或密码错误";
// After it: the settings file that holds them.
inline constexpr char kCheckSettingsFile[] = "，请检查设置文件：";
// Where a proxy is set, a connection that fails is the proxy's; its
// "host:port" and where it is set follow.
inline constexpr char kCauseProxyUnreachable[] = "无法连接代理服务器 ";
inline constexpr char kProxySetIn[] = "（设置文件中的 proxy）";
// The service's own reason, when it gave one, follows after kFileCauseSeparator.
inline constexpr char kCauseUploadRefused[] = "服务拒绝了上传";
inline constexpr char kCauseShareLookupFailed[] = "文件已上传，但获取分享链接失败";
inline constexpr char kCauseCancelled[] = "已取消";
inline constexpr char kSavedSessionSignInFailed[] = "登录失败";
inline constexpr char kSignInFailed[] = "判断账号信息 -1";
inline constexpr char kNoAccount[] = "未配置账号信息，ID登录或者cookies! -5";
inline constexpr char kNoDesktop[] =
    "没有图形桌面：请在桌面会话中启动以关联右键菜单，或把要发布的文件作为参数";
// On standard error when a display is named but can't be opened.
inline constexpr char kNoDisplay[] = "无法打开图形桌面，改用终端方式运行 (cannot open the display)";
inline constexpr char kUnresolvableArgument[] =
    "无法确定启动时的当前文件夹，不能按相对路径找到要上传的文件：请使用完整路径";
inline constexpr char kInstalled[] = "成功！";
inline constexpr char kInstallFailed[] = "失败！请检查信息或以管理员身份运行。";
inline constexpr char kRemoved[] = "删除成功！";
inline constexpr char kRemoveFailed[] = "删除失败！请检查信息或以管理员身份运行。";
inline constexpr char kNothingToRemove[] = "右键菜单中没有 Quillpost，无需取消关联。";

// The command line. The help is the program's one text in two languages, as
// it is read before anything else and by anyone who installs the program.
// {程序} stands for the executable's name: quillpost, or Quillpost.exe.
inline constexpr char kUsage[] =
    "用法 Usage: {程序} [--terminal] [--with-names] [--history [N]] [--] [文件 FILE...]\n";
inline constexpr char kUnknownOption[] = "quillpost: 未知选项 unknown option: ";
inline constexpr char kSeeHelp[] = "更多信息 More: {程序} --help\n";
inline constexpr char kProgramMarker[] = "{程序}";
inline constexpr char kHelp[] =
    "\n"
    "把文件上传到蓝奏云，并把它的分享链接放到剪贴板上。\n"
    "不带文件启动时，显示把 Quillpost 加入或移出文件管理器右键菜单的窗口。\n"
    "Uploads FILE to Lanzou Cloud and puts its share link on the clipboard.\n"
    "Started without a file, it shows the window that adds Quillpost to the\n"
    "file manager's menus or takes it out.\n"
    "\n"
    "  --terminal   即使有图形桌面也在终端中运行：消息写到标准错误，链接写到标准输出。\n"
    "               Run in the terminal even on a desktop: messages go to\n"
    "               standard error, the link to standard output.\n"
    "  --with-names 终端方式中每行写成“文件路径<Tab>链接”，失败的文件链接为空。\n"
    "               In the terminal form each line is \"PATH<TAB>LINK\", with\n"
    "               an empty link for a file that failed.\n"
    "  --history [N] 显示最近发布的 N 个文件（默认 20）：时间、文件名、大小、链接、密码，以 Tab "
    "分隔。\n"
    "               Print the last N published files (20 by default), oldest\n"
    "               first: time, name, size, link and password, tab-separated.\n"
    "  --           其后的参数都是文件名。 Every argument after it names a file.\n"
    "  -h, --help   显示本帮助。 Show this help.\n"
    "  --version    显示版本。 Show the version.\n"
    "\n"
    "退出状态 Exit status: 0 成功 success; 1 失败 failure (终端方式 terminal form);\n"
    "2 用法错误 usage error.\n"
    "\n"
    "设置文件 Settings file: ";
inline constexpr char kVersion[] = "quillpost ";
inline constexpr char kServiceOrigins[] = "蓝奏云 Lanzou Cloud: ";

// The HTTP client's failure messages, left in its status text.
inline constexpr char kHttpNoWinHttp[] = "700 当前系统不支持WinHttp服务!";
inline constexpr char kHttpBadUrl[] = "701 解析URL地址失败!";
inline constexpr char kHttpNoSession[] = "702 创建WinHttp会话失败!";
inline constexpr char kHttpNoConnection[] = "703 创建WinHttp连接失败!";
inline constexpr char kHttpNoRequest[] = "704 创建WinHttp请求失败!";
inline constexpr char kHttpTimeoutsRefused[] = "705 设置超时时间失败!";
inline constexpr char kHttpCredentialsRefused[] = "707 设置代理凭证失败!";
inline constexpr char kHttpCookieOptionRefused[] = "708 禁止自动设置Cookies失败!";
inline constexpr char kHttpRedirectOptionRefused[] = "709 重定向设置失败!";
inline constexpr char kHttpHeadersRefused[] = "710 设置协议头失败!";
inline constexpr char kHttpSendFailed[] = "711 发送请求失败!";
inline constexpr char kHttpNoResponse[] = "712 服务器未响应!";
inline constexpr char kHttpReadFailed[] = "713 读取数据失败!";

// What the service's answers are searched for.
inline constexpr char kSignedInPageMarker[] = "我的文件";
inline constexpr char kSignInSucceededMarker[] = "登录成功，欢迎您回来";
inline constexpr char kUploadSucceededMarker[] = "上传成功";

// Stands for a double quote in the markers and patterns the program writes.
inline constexpr char kQuoteMarker[] = "#引号";

// The Windows executable's fixed name, which its Send To link points at, and
// the link, relative to the parent of the Start Menu folder.
inline constexpr char kWindowsExecutableName[] = "Quillpost.exe";
inline constexpr char kWindowsSendToLink[] = "Sendto\\Quillpost.lnk";

// The settings file beside the executable and its one section; the folder
// of its own in the user's settings folder, where the executable's folder
// can't be written.
inline constexpr char kSettingsFileName[] = "设置.ini";
inline constexpr char kSettingsSection[] = "lanzouyun";
#ifdef _WIN32
inline constexpr char kSettingsFolderName[] = "Quillpost";
#else
inline constexpr char kSettingsFolderName[] = "quillpost";
#endif
// What an install puts beside the executable: a copy that has it keeps every
// user's settings in that user's settings folder, never beside itself, so
// that removing it leaves no account behind. A copy without it is portable.
inline constexpr char kInstalledMarkerName[] = "quillpost-installed";
// The history of published files, beside the settings file; the note when
// it can't be written (its path follows).
inline constexpr char kHistoryFileName[] = "历史.txt";
inline constexpr char kHistoryNotWritten[] = "无法写入发布历史，链接未记录：";
// The window's history box before anything was published.
inline constexpr char kNoHistoryShown[] = "还没有发布过文件。发布的文件会列在这里。";
// After the settings file's line in --help.
inline constexpr char kHistoryFileLabel[] = "发布历史 History file: ";
// --history with no entry yet; the history file's path follows.
inline constexpr char kNoHistory[] = "还没有发布历史 No history yet: ";
// After the missing-account message: the file to fill in follows.
inline constexpr char kFillInSettings[] = " 请在此设置文件中填写账号：";
// Notes on standard error; the file's path follows.
inline constexpr char kSettingsNarrowed[] = "设置文件含有密码，已改为仅本人可读写：";
inline constexpr char kSettingsElsewhere[] = "程序所在的文件夹无法写入，设置改存在：";
inline constexpr char kSettingsNotPrivate[] =
    "设置文件其他用户也能读取，又无法改为仅本人可读写，所以没有写入：";
inline constexpr char kSettingsNotOwnFile[] =
    "设置文件不是本人的普通文件（设备、文件夹或其他用户的文件），所以没有写入：";
inline constexpr char kSettingsReadOnly[] = "设置文件是只读的，所以没有写入：";
inline constexpr char kSettingsTooLarge[] =
    "设置文件超过 4 MiB，不像设置文件，所以没有读取也没有写入：";

}  // namespace qp::texts
