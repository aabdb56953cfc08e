// Registry lookups served from files: the three answers of a lookup, the value forms, and
// which file wins.
#include "platform/windows/registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "scoped_env.h"

namespace {

namespace fs = std::filesystem;

// The file in the first test lists this path only under HKEY_CURRENT_USER, so the same path opened
// under HKEY_LOCAL_MACHINE must come back not found: each root keeps its own keys.
constexpr const char* kEnvKey = "Software\\Informix\\Environment";

// Each test gets its own temporary directory, and write places files inside it. The file cache
// lives for the whole process, so files keep distinct paths across tests.
class RegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six X characters and creates the directory. If it fails, the ASSERT
    // ends SetUp and the test does not run.
    char tmpl[] = "/tmp/kes_registry_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Parent directories are created so nested paths such as "xdg/kestrane/registry.ini" work.
  // Binary mode keeps a "\r\n" byte for byte, so the parser really sees the CR. Writing an
  // existing path replaces its text, and the full path is returned for use as KES_REGISTRY.
  std::string write(const std::string& relative, const std::string& text) {
    fs::path p = dir_ / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }

  fs::path dir_;
};

// The value as text through the two-step read a caller does: size first, then the data.
std::string readText(HKEY key, const char* name) {
  uint32_t size = 0, type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "<none>";
  // The buffer is filled with '#' so that a missing terminator shows up as a last byte other than
  // NUL.
  std::string buf(size, '#');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<uint8_t*>(buf.data()), &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ || buf.back() != '\0')
    return "<bad>";
  // The NUL counted in the size is dropped; for example, "ol_demo" has size 8 and gives 7
  // characters.
  buf.pop_back();
  return buf;
}

TEST_F(RegistryTest, MissingKeyMissingValueAndShortBufferAreThreeAnswers) {
  ScopedEnv reg("KES_REGISTRY", write("r.ini",
                                      "[HKEY_CURRENT_USER\\Software\\Informix\\Environment]\n"
                                      "INFORMIXSERVER=ol_demo\n")
                                    .c_str());
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Informix\\Nothing", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kEnvKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kEnvKey, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  uint8_t buf[16];
  uint32_t type = 0, size = sizeof buf;
  // The key exists but the value does not, and that gives the same code as a missing key. A short
  // buffer is the third, distinct answer.
  EXPECT_EQ(RegQueryValueExA(key, "DELIMIDENT", nullptr, &type, buf, &size), ERROR_FILE_NOT_FOUND);

  struct Case {
    uint32_t size;
    int32_t rc;
  };
  // "ol_demo" takes 8 bytes with its NUL.
  for (Case c : {Case{7, ERROR_MORE_DATA}, Case{8, ERROR_SUCCESS}, Case{16, ERROR_SUCCESS}}) {
    SCOPED_TRACE(c.size);
    size = c.size;
    type = 0;
    // Even when the answer is ERROR_MORE_DATA, type and size are filled in, with size set to the 8
    // bytes needed. A larger buffer of 16 also comes back with size 8.
    EXPECT_EQ(RegQueryValueExA(key, "INFORMIXSERVER", nullptr, &type, buf, &size), c.rc);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 8u);
    if (c.rc == ERROR_SUCCESS) {
      EXPECT_STREQ(reinterpret_cast<char*>(buf), "ol_demo");
    }
  }
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Closing the same handle a second time is reported as an invalid handle.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValueForms) {
  ScopedEnv reg("KES_REGISTRY",
                write("r.ini",
                      "; comment\n"
                      "# comment\n"
                      "  [ hkey_local_machine\\SOFTWARE\\Kestrane Software\\Edition\\ODBC ]  \r\n"
                      "  DebugFile = /tmp/trace $P.log \r\n"
                      "Padded=\"  kept  \"\n"
                      "Empty=\n"
                      "Flags=dword:0000001f\n"
                      "NotHex=dword:xyz\n"
                      "@=the default\n"
                      "Twice=first\n"
                      "twice=second\n"
                      "no equals sign here\n")
                    .c_str());
  HKEY key = nullptr;
  // The section header in the file differs in case and has spaces inside the brackets and a CR
  // after them. The path opened here differs in case and ends in a backslash, yet it still names
  // the same key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KESTRANE SOFTWARE\\Edition\\odbc\\", 0,
                          KEY_READ, &key),
            ERROR_SUCCESS);
  struct Case {
    const char* name;
    std::string text;
  };
  // Value names match without regard to case, and a later duplicate replaces an earlier one.
  // Quotes are removed but the spaces inside them are kept. Text after "dword:" that is not hex
  // stays text. "@" is the default value, reached by a null name or an empty one, and a line with
  // no '=' adds nothing.
  const Case kCases[] = {
      {"debugfile", "/tmp/trace $P.log"},
      {"Padded", "  kept  "},
      {"Empty", ""},
      {"NotHex", "dword:xyz"},
      {nullptr, "the default"},
      {"", "the default"},
      {"TWICE", "second"},
      {"no equals sign here", "<none>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(readText(key, c.name), c.text);
  }
  uint8_t dword[4] = {};
  uint32_t type = 0, size = sizeof dword;
  // "dword:0000001f" comes back as REG_DWORD in 4 little-endian bytes.
  ASSERT_EQ(RegQueryValueExA(key, "Flags", nullptr, &type, dword, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(dword[0], 0x1f);
  EXPECT_EQ(dword[1], 0);
  RegCloseKey(key);
}

TEST_F(RegistryTest, KeysOpenThroughTheirSubkeysAndRelativeToOpenKeys) {
  ScopedEnv reg("KES_REGISTRY",
                write("r.ini", "[HKEY_CLASSES_ROOT\\Interface\\{0000}]\n@=IUnknownish\n").c_str());
  HKEY iface = nullptr, entry = nullptr, root = nullptr;
  // The file names only Interface\{0000}, yet "Interface" opens as a key in its own right, with no
  // default value. A prefix such as "Inter" does not open, a null subkey opens the root itself,
  // and asking for set-value access is refused.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, KEY_READ, &iface), ERROR_SUCCESS);
  EXPECT_EQ(readText(iface, nullptr), "<none>");
  ASSERT_EQ(RegOpenKeyExA(iface, "{0000}", 0, KEY_READ, &entry), ERROR_SUCCESS);
  EXPECT_EQ(readText(entry, nullptr), "IUnknownish");
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Inter", 0, KEY_READ, &root), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &root), ERROR_SUCCESS);
  RegCloseKey(root);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Interface", 0, 0x0002 /* set value */, &root),
            ERROR_ACCESS_DENIED);
  RegCloseKey(entry);
  RegCloseKey(iface);
}

// Every connect looks keys up: a file is read when a lookup first names it and kept for
// the process, its absence too; a file named later (another KES_REGISTRY) is read then.
TEST_F(RegistryTest, FilesAreReadOncePerProcess) {
  std::string file = write("r.ini", "[HKEY_CURRENT_USER\\K]\nv=old\n");
  const std::string absent = (dir_ / "later.ini").string();
  HKEY key = nullptr;
  {
    // The absent file is looked up before later.ini is written, so its absence is remembered. The
    // lookup at 273 still misses even though the file exists by then.
    ScopedEnv reg("KES_REGISTRY", absent.c_str());
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
  ScopedEnv reg("KES_REGISTRY", file.c_str());
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  // r.ini is already cached, so new text here is never seen, even through a key opened afterwards.
  write("r.ini", "[HKEY_CURRENT_USER\\K]\nv=new\n");
  write("later.ini", "[HKEY_CURRENT_USER\\K]\nv=later\n");
  EXPECT_EQ(readText(key, "v"), "old");
  RegCloseKey(key);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(readText(key, "v"), "old");
  RegCloseKey(key);
  {
    ScopedEnv again("KES_REGISTRY", absent.c_str());
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  }
  // other.ini has not been named before, so it is read at its first lookup.
  const std::string other = write("other.ini", "[HKEY_CURRENT_USER\\K]\nv=other\n");
  ScopedEnv third("KES_REGISTRY", other.c_str());
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(readText(key, "v"), "other");
  RegCloseKey(key);
}

// A non-empty KES_REGISTRY wins alone; otherwise an absolute XDG_CONFIG_HOME is used; otherwise
// the file under HOME. The files are not merged: onlyUser is missing whenever the xdg file is not
// the one chosen.
TEST_F(RegistryTest, FilePrecedence) {
  std::string named = write("named.ini", "[HKEY_CURRENT_USER\\K]\nv=named\n");
  write("xdg/kestrane/registry.ini", "[HKEY_CURRENT_USER\\K]\nv=xdg\nonlyUser=u\n");
  write("home/.config/kestrane/registry.ini", "[HKEY_CURRENT_USER\\K]\nv=home\n");
  std::string xdg = (dir_ / "xdg").string(), home = (dir_ / "home").string();

  struct Case {
    const char* registry;
    const char* xdgConfig;
    const char* v;
    const char* onlyUser;
  };
  const Case kCases[] = {
      {named.c_str(), xdg.c_str(), "named", "<none>"},  // the named file alone
      {nullptr, xdg.c_str(), "xdg", "u"},
      {"", xdg.c_str(), "xdg", "u"},  // empty counts as unset
      {nullptr, nullptr, "home", "<none>"},
      {nullptr, "relative/dir", "home", "<none>"},  // not absolute: ignored
  };
  // HOME is set once for every case, so the last fallback stays inside the temporary directory.
  ScopedEnv homeEnv("HOME", home.c_str());
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.registry ? c.registry : "-") << " " << (c.xdgConfig ? c.xdgConfig : "-"));
    ScopedEnv reg("KES_REGISTRY", c.registry);
    ScopedEnv xdgEnv("XDG_CONFIG_HOME", c.xdgConfig);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(readText(key, "v"), c.v);
    EXPECT_EQ(readText(key, "onlyUser"), c.onlyUser);
    RegCloseKey(key);
  }
  // A named file that does not exist hides the others: the key is missing.
  ScopedEnv reg("KES_REGISTRY", (dir_ / "absent.ini").c_str());
  ScopedEnv xdgEnv("XDG_CONFIG_HOME", xdg.c_str());
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "K", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
