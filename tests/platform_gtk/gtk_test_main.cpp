// The GTK tests share one process-wide GTK initialisation, scratch XDG folders and libsecret's file
// backend (no keyring daemon, no prompts).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>

#include "core/broken_pipe.h"
#include "harness.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  ignore_broken_pipe_signal();
  testing::InitGoogleTest(&argc, argv);
  static TempDir scratch;
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  // GLib reads the XDG folders once: the default https handler for the link tests lives here.
  setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
  const auto opened_log = scratch / "opened.log";
  setenv("ELVORA_TEST_OPENED_LOG", opened_log.c_str(), 1);
  write_file(scratch / "record-open.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened_log.string() + "'\n");
  std::filesystem::permissions(scratch / "record-open.sh", std::filesystem::perms::owner_all);
  write_file(scratch / "data" / "applications" / "elvora-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Opener\nExec=" + (scratch / "record-open.sh").string() +
                 " %u\nMimeType=x-scheme-handler/https;\n");
  write_file(scratch / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/https=elvora-test-opener.desktop\n");
  // Pinned now: tests later point XDG_DATA_HOME elsewhere for the program's own folders.
  (void)g_get_user_data_dir();
  (void)g_get_user_config_dir();
  setenv("SECRET_BACKEND", "file", 1);
  setenv("SECRET_FILE_TEST_PATH", (scratch / "test.keyring").c_str(), 1);
  setenv("SECRET_FILE_TEST_PASSWORD", "test-password", 1);
  const char* display = std::getenv("DISPLAY");
  harness::set_have_display(display && *display && gtk_init_check(&argc, &argv));
  return RUN_ALL_TESTS();
}
