/*
 * Builds test archives and runs the outside programs that write or inspect them. A canvas file
 * goes from write_hand_made_vsq through write_python_zip, which puts entry data in side files and
 * starts an embedded Python script by way of run_python and run_program. Setup failures are thrown
 * as runtime errors, while a program's own failure comes back in its exit code and output.
 */
#include "exchange/exchange_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <stdexcept>

CommandOutput run_program(const std::vector<std::string>& argv, const std::filesystem::path& folder) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    // Exit code 126 means the folder could not be entered, 127 below that the program could not be
    // started. _exit skips the exit handlers and buffers copied from the test process.
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write end, or read() would never see end of file.
  close(pipe_fds[1]);
  CommandOutput result;
  char buffer[8192];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  // Waiting comes after the pipe is drained: a child with more output than the pipe holds would
  // otherwise block while the parent waits for it.
  waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// With -c, the first of `args` is sys.argv[1] in the script.
CommandOutput run_python(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv);
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  // The standard fixes the output of mt19937, so a seed gives the same bytes on each platform.
  // Such bytes hardly compress, which keeps archive sizes predictable.
  for (char& c : bytes) c = static_cast<char>(engine() & 0xFF);
  return bytes;
}

namespace {

// Arguments are the output path, then groups of four: name, data file, method, octal mode. One
// method outside the zipfile table sends the whole archive to the hand-written branch, where
// entries other than xz and zstd are stored raw: with an xz entry beside a deflate one, the latter
// gets method 0.
constexpr const char* python_zip_writer = R"PY(
import struct, subprocess, sys, zipfile, zlib, lzma
out = sys.argv[1]
rows = [sys.argv[i:i + 4] for i in range(2, len(sys.argv), 4)]
methods = {'stored': zipfile.ZIP_STORED, 'deflate': zipfile.ZIP_DEFLATED,
           'bzip2': zipfile.ZIP_BZIP2, 'lzma': zipfile.ZIP_LZMA}
if all(m in methods for _, _, m, _ in rows):
    with zipfile.ZipFile(out, 'w') as z:
        for name, data, method, mode in rows:
            info = zipfile.ZipInfo(name, (2023, 6, 1, 12, 0, 0))
            info.compress_type = methods[method]
            info.create_system = 3
            info.external_attr = int(mode, 8) << 16
            z.writestr(info, open(data, 'rb').read())
else:
    blob, central = b'', b''
    for name, data, method, mode in rows:
        raw = open(data, 'rb').read()
        if method == 'xz':
            code, packed = 95, lzma.compress(raw, format=lzma.FORMAT_XZ)
        elif method == 'zstd':
            code, packed = 93, subprocess.run(['zstd', '-q', '-c'], input=raw, capture_output=True, check=True).stdout
        else:
            code, packed = 0, raw
        n = name.encode()
        crc = zlib.crc32(raw)
        head = struct.pack('<IHHHHHIIIHH', 0x04034b50, 63, 0, code, 0, 0x21, crc, len(packed), len(raw), len(n), 0)
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014b50, (3 << 8) | 63, 63, 0, code, 0, 0x21, crc,
                               len(packed), len(raw), len(n), 0, 0, 0, 0, int(mode, 8) << 16, len(blob)) + n
        blob += head + n + packed
    end = struct.pack('<IHHHHIIH', 0x06054b50, 0, 0, len(rows), len(rows), len(central), len(blob), 0)
    open(out, 'wb').write(blob + central + end)
)PY";

}  // namespace

void write_python_zip(const std::filesystem::path& path, const std::vector<PyZipEntry>& entries) {
  // Entry data travels in files: an argument is limited to 128 KiB.
  std::vector<std::string> args = {path.string()};
  std::vector<std::filesystem::path> data_files;
  for (const PyZipEntry& e : entries) {
    char mode[16];
    // Octal text, because the script reads it with int(mode, 8): 0100644 travels as "100644".
    snprintf(mode, sizeof mode, "%o", e.mode);
    // The size is read before the push, so the files are numbered from .data0.
    data_files.push_back(path.string() + ".data" + std::to_string(data_files.size()));
    std::FILE* out = std::fopen(data_files.back().c_str(), "wb");
    if (!out || std::fwrite(e.data.data(), 1, e.data.size(), out) != e.data.size()) throw std::runtime_error("write failed");
    std::fclose(out);
    args.insert(args.end(), {e.name, data_files.back().string(), e.method, mode});
  }
  CommandOutput result = run_python(python_zip_writer, args);
  // Removed before the exit code is checked, so a failed run leaves no data files either.
  for (const auto& file : data_files) std::filesystem::remove(file);
  if (result.exit_code != 0) throw std::runtime_error("python zip writer failed: " + result.output);
}

void flip_byte(const std::filesystem::path& path, size_t offset) {
  int fd = open(path.c_str(), O_RDWR);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  unsigned char c = 0;
  if (pread(fd, &c, 1, static_cast<off_t>(offset)) != 1) throw std::runtime_error("pread failed");
  // XOR with 0xFF inverts all eight bits, so the byte is sure to change (0x50 becomes 0xAF) and a
  // second flip restores it. The file's length stays the same.
  c ^= 0xFF;
  if (pwrite(fd, &c, 1, static_cast<off_t>(offset)) != 1) throw std::runtime_error("pwrite failed");
  close(fd);
}

void write_hand_made_vsq(const std::filesystem::path& path, const HandMadeVsq& vsq) {
  // The order here is the order in the archive. `method` applies to the JSON documents only;
  // attachments carry their own.
  std::vector<PyZipEntry> entries = vsq.attachments;
  if (!vsq.manifest.empty()) entries.push_back({"manifest.json", vsq.manifest, vsq.method});
  if (!vsq.idea.empty()) entries.push_back({"idea.json", vsq.idea, vsq.method});
  if (!vsq.map.empty()) entries.push_back({"attachment-map.json", vsq.map, vsq.method});
  write_python_zip(path, entries);
}
