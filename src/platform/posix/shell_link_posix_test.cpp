#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/shell_link.h"
#include "scratch_files.h"

namespace qp::shelllink {
namespace {

using Names = std::vector<std::string>;

// The files a user picks: blanks, quotes, '%', '$', a leading dash, Chinese.
const Names kPicked = {"a b.txt", "it's \"quoted\".txt", "100% $HOME `id`.txt", "-dash.txt",
                       "中文 文件.txt"};

std::string Read(const std::string& path) {
  Bytes content;
  return files::ReadWholeFile(path, &content) ? ToText(content) : "<missing>";
}

template <typename T>
struct GFree {
  void operator()(T* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GFree<T>>;

struct KeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_unref(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

KeyFile Load(const std::string& path) {
  KeyFile keys(g_key_file_new());
  if (!g_key_file_load_from_file(keys.get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
    return nullptr;
  return keys;
}

std::string String(GKeyFile* keys, const char* group, const char* key) {
  gchar* value = g_key_file_get_string(keys, group, key, nullptr);
  std::string out = value ? value : "<none>";
  g_free(value);
  return out;
}

// Every entry written for a target in an awkwardly named folder, then
// started as its file manager starts it: the target, a script that writes
// down what it was given, must get "--" and every picked file unchanged.
class ShellLinkTest : public ::testing::Test {
 protected:
  qp::testing::ScratchFolder scratch_;
  void SetUp() override {
    dir_ = scratch_.path();
    picked_ = dir_ + "/picked";
    ASSERT_TRUE(files::MakeFolders(picked_));
    for (const std::string& name : kPicked)
      std::ofstream(picked_ + "/" + name) << name;
    out_ = dir_ + "/out";
    env_.Set("OUT", out_);
  }

  // The target, in `folder` under the scratch folder.
  std::string MakeTarget(const std::string& folder) {
    const std::string app = dir_ + "/" + folder;
    EXPECT_TRUE(files::MakeFolders(app));
    const std::string target = app + "/quillpost";
    std::ofstream(target) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done "
                             ">\"$OUT.part\" && mv \"$OUT.part\" \"$OUT\"\n";
    EXPECT_TRUE(qp::testing::SetFileMode(target, 0755));
    return target;
  }

  std::vector<std::string> PickedPaths() const {
    std::vector<std::string> paths;
    for (const std::string& name : kPicked)
      paths.push_back(picked_ + "/" + name);
    return paths;
  }

  // What the target was given, once it has run (desktop entries start it
  // without waiting).
  std::string Given() {
    for (int i = 0; i < 100 && !files::FindEntry(out_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string given = Read(out_);
    std::remove(out_.c_str());
    return given;
  }

  // GNOME Files and Caja run a script in the folder shown, with the names of
  // the picked files.
  void RunScript(const std::string& script) {
    std::vector<const char*> argv = {script.c_str()};
    for (const std::string& name : kPicked)
      argv.push_back(name.c_str());
    argv.push_back(nullptr);
    EXPECT_TRUE(g_spawn_sync(picked_.c_str(), const_cast<char**>(argv.data()), nullptr,
                             G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr));
  }

  // GIO's own launch of a desktop entry, the freedesktop rules for Exec that
  // KDE follows as well.
  void Launch(GDesktopAppInfo* app) {
    ASSERT_NE(app, nullptr);
    GList* list = nullptr;
    for (const std::string& path : PickedPaths())
      list = g_list_append(list, g_file_new_for_path(path.c_str()));
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(app), list, nullptr, &error))
        << (error ? error->message : "");
    g_clear_error(&error);
    g_list_free_full(list, g_object_unref);
  }

  void LaunchDesktopEntry(const std::string& entry) {
    GPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(entry.c_str()));
    Launch(app.get());
  }

  // Dolphin starts the service menu's action with the files by the same
  // Exec rules; GIO takes only a main entry, so the action becomes one.
  void LaunchServiceMenu(const std::string& menu) {
    KeyFile keys = Load(menu);
    ASSERT_TRUE(keys);
    EXPECT_EQ(String(keys.get(), "Desktop Entry", "Type"), "Service");
    EXPECT_EQ(String(keys.get(), "Desktop Entry", "Actions"), "quillpost;");
    KeyFile entry(g_key_file_new());
    g_key_file_set_string(entry.get(), "Desktop Entry", "Type", "Application");
    g_key_file_set_string(entry.get(), "Desktop Entry", "Name", "Quillpost");
    g_key_file_set_string(entry.get(), "Desktop Entry", "Exec",
                          String(keys.get(), "Desktop Action quillpost", "Exec").c_str());
    GPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_keyfile(entry.get()));
    Launch(app.get());
  }

  // Nemo puts each picked path, escaped for double quotes (Quote=double), in
  // place of %F and '%' in place of %%, then splits the line as a shell
  // would, without expanding anything.
  void RunNemoAction(const std::string& action) {
    KeyFile keys = Load(action);
    ASSERT_TRUE(keys);
    EXPECT_EQ(String(keys.get(), "Nemo Action", "Quote"), "double");
    const std::string exec = String(keys.get(), "Nemo Action", "Exec");
    std::string line;
    for (std::size_t i = 0; i < exec.size(); ++i) {
      if (exec.compare(i, 2, "%F") == 0) {
        for (const std::string& path : PickedPaths()) {
          line += line.empty() || line.back() == ' ' ? "\"" : " \"";
          for (char c : path) {
            if (c == '"' || c == '\\')
              line += '\\';
            line += c;
          }
          line += '"';
        }
        ++i;
      } else if (exec.compare(i, 2, "%%") == 0) {
        line += '%';
        ++i;
      } else {
        line += exec[i];
      }
    }
    gchar** argv = nullptr;
    ASSERT_TRUE(g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr)) << line;
    EXPECT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr));
    g_strfreev(argv);
  }

  std::string dir_, picked_, out_;
  qp::testing::ScopedEnvironment env_;
};

TEST_F(ShellLinkTest, EveryEntryHandsTheTargetEveryPickedFileWhateverTheNames) {
  static const char* const folders[] = {
      "plain", "with blank",  "it's",      "q\"uote", "$HOME`id`",
      "100%",  "back\\slash", "new\nline", "中文",
  };
  std::string relative = "--|", absolute = "--|";
  for (const std::string& name : kPicked) {
    relative += name + "|";
    absolute += picked_ + "/" + name + "|";
  }
  const std::string home = dir_ + "/home";
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const std::string target = MakeTarget(folder);
    const std::string app = dir_ + "/" + folder + "/";
    const std::string nautilus = home + "/share/nautilus/scripts/Quillpost";
    const std::string caja = home + "/config/caja/scripts/Quillpost";
    const std::string nemo = home + "/share/nemo/actions/quillpost.nemo_action";
    const std::string dolphin = home + "/share/kio/servicemenus/quillpost.desktop";
    const std::string desktop = home + "/share/applications/quillpost.desktop";
    for (const std::string& entry : {nautilus, caja, nemo, dolphin, desktop})
      ASSERT_TRUE(CreateShellLink(entry, target, app)) << entry;
    for (const std::string& runnable : {nautilus, caja, dolphin})
      EXPECT_EQ(qp::testing::FileMode(runnable).value_or(0) & 0111, 0111u) << runnable;

    RunScript(nautilus);
    EXPECT_EQ(Given(), relative) << "GNOME Files";
    RunScript(caja);
    EXPECT_EQ(Given(), relative) << "Caja";
    RunNemoAction(nemo);
    EXPECT_EQ(Given(), absolute) << "Nemo";
    LaunchServiceMenu(dolphin);
    EXPECT_EQ(Given(), absolute) << "Dolphin";
    LaunchDesktopEntry(desktop);
    EXPECT_EQ(Given(), absolute) << "Open With";
  }
}

TEST_F(ShellLinkTest, TheDesktopEntryPassesItsValidatorAndClaimsNoFileType) {
  static const char* const folders[] = {"plain", "with blank", "100%", "q\"uote$`", "中文"};
  for (const char* folder : folders) {
    const std::string entry = dir_ + "/share/applications/quillpost.desktop";
    ASSERT_TRUE(CreateShellLink(entry, MakeTarget(folder), dir_ + "/" + folder + "/"));
    int status = -1;
    gchar* complaints = nullptr;
    const std::string command = "desktop-file-validate '" + entry + "'";
    ASSERT_TRUE(g_spawn_command_line_sync(command.c_str(), &complaints, nullptr, &status, nullptr));
    EXPECT_EQ(status, 0) << folder;
    EXPECT_STREQ(complaints, "") << folder;
    g_free(complaints);
    // A type it named would make it that type's default wherever the user
    // has chosen none: a double click would publish the file.
    KeyFile keys = Load(entry);
    ASSERT_TRUE(keys);
    EXPECT_FALSE(g_key_file_has_key(keys.get(), "Desktop Entry", "MimeType", nullptr));
    EXPECT_FALSE(g_key_file_has_key(keys.get(), "Desktop Entry", "NoDisplay", nullptr));
  }
}

// GIO reads a folder's mimeinfo.cache instead of its entries when there is
// one; a cache left by an older Quillpost that named a file type must not
// outlive the entry it described.
TEST_F(ShellLinkTest, AnExistingDesktopDatabaseIsBroughtUpToDate) {
  const std::string folder = dir_ + "/applications";
  const std::string entry = folder + "/quillpost.desktop", cache = folder + "/mimeinfo.cache";
  ASSERT_TRUE(files::MakeFolders(folder));
  std::ofstream(cache) << "[MIME Cache]\napplication/octet-stream=quillpost.desktop;\n";
  ASSERT_TRUE(CreateShellLink(entry, MakeTarget("plain"), dir_ + "/plain/"));
  EXPECT_EQ(Read(cache), "[MIME Cache]\n");
  std::ofstream(cache) << "[MIME Cache]\napplication/octet-stream=quillpost.desktop;\n";
  ASSERT_TRUE(RemoveShellLink(entry));
  EXPECT_EQ(Read(cache), "[MIME Cache]\n");
  EXPECT_FALSE(RemoveShellLink(entry));

  // Where there was no cache, none is made.
  std::remove(cache.c_str());
  ASSERT_TRUE(CreateShellLink(entry, MakeTarget("plain"), dir_ + "/plain/"));
  ASSERT_TRUE(RemoveShellLink(entry));
  EXPECT_FALSE(files::FindEntry(cache));
}

TEST_F(ShellLinkTest, ReplacesAnEntryAndFailsWhereNoFolderCanBeMade) {
  const Text link = dir_ + "/applications/quillpost.desktop";
  ASSERT_TRUE(CreateShellLink(link, "/old/quillpost", "/old/"));
  ASSERT_TRUE(CreateShellLink(link, "/new/quillpost", "/new/"));
  EXPECT_EQ(Read(link).find("/old/"), Text::npos);

  std::ofstream(dir_ + "/file") << "x";
  EXPECT_FALSE(CreateShellLink(dir_ + "/file/scripts/Quillpost", "/t/quillpost", "/t/"));
  EXPECT_FALSE(CreateShellLink("", "/t/quillpost", "/t/"));
}

}  // namespace
}  // namespace qp::shelllink
