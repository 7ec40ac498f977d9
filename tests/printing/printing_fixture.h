#pragma once
// A fake host whose main thread is the test's own: commands run as tasks on another thread while the
// test runs what they post, and the preview part of the application state with a temporary data home.
#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "platform/fake/fake_host.h"
#include "printing/print_pdf_folder.h"
#include "printing/print_preview.h"
#include "support/temp_dir.h"

struct PrintingFixture {
  PrintingFixture() {
    for (const char* label : {"main", "capture"}) host.windows[label] = {};
  }

  // Runs `task` on another thread and this thread's posted work until it answers.
  template <class F>
  auto as_task(F task) {
    auto answer = std::async(std::launch::async, std::move(task));
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) host.run_posted();
    host.run_posted();
    return answer.get();
  }

  // Starts `task` on another thread and runs posted work until `ready` holds.
  template <class F, class Ready>
  auto start_task(F task, Ready ready) {
    auto answer = std::async(std::launch::async, std::move(task));
    while (!ready()) {
      host.run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answer;
  }

  template <class T>
  T finish(std::future<T>& answer) {
    while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) host.run_posted();
    host.run_posted();
    return answer.get();
  }

  // A file in the print PDF folder (made when missing).
  std::filesystem::path pdf(const std::string& name, const std::string& bytes = "%PDF-1.4\n") {
    std::filesystem::create_directories(print_pdf_dir());
    auto path = print_pdf_dir() / name;
    write_file(path, bytes);
    return path;
  }

  ScopedDataHome data_home;
  FakeHost host;
  PreviewPart preview;
  PrintTimings timings{.pdf_limit = std::chrono::milliseconds(2000),
                       .main_thread_limit = std::chrono::milliseconds(5000),
                       .dialog_delay = std::chrono::milliseconds(300),
                       .dialog_limit = std::chrono::milliseconds(5000),
                       .host_cleanup = std::chrono::milliseconds(600000)};
};
