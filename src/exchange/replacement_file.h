#pragma once
// A file written beside its destination under a temporary name and renamed over the destination only
// once it is complete, so a failed write never destroys the file that was there. Until `commit`
// succeeds, the destructor removes the temporary file.
#include <filesystem>
#include <memory>

#include "exchange/zip_writer.h"

class ReplacementFile : public ZipSink {
 public:
  // Errors are the system's texts.
  [[nodiscard]] static Result<std::unique_ptr<ReplacementFile>> create(const std::filesystem::path& destination);
  ~ReplacementFile() override;

  [[nodiscard]] Status write_at(uint64_t offset, std::span<const unsigned char> bytes) override;
  [[nodiscard]] Status truncate(uint64_t size) override;
  // Flushes the data to the disk and moves the file into place.
  [[nodiscard]] Status commit();

 private:
  ReplacementFile(int fd, std::filesystem::path destination, std::filesystem::path temporary)
      : fd_(fd), destination_(std::move(destination)), temporary_(std::move(temporary)) {}
  int fd_;
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  bool committed_ = false;
};
