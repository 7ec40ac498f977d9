/*
 * Checks what is needed to put chosen files into a page's file input, and reads the answers that
 * come back. A selector passes check_upload_selector, is quoted by upload_selector_literal and
 * goes into the script of build_file_input_script, whose evaluation result upload_input_object_id
 * reads. Each chosen file goes through check_upload_file on its own. No state is kept between
 * calls.
 */
#include "browser/file_upload.h"

#include <fmt/format.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include "core/json.h"
#include "core/unicode_text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* not_available = "Selected upload file is not available.";
constexpr const char* not_a_file = "Selected upload path must be a file.";
constexpr const char* network_text = "Network file uploads are not allowed.";

// A "file:" URL's local path (percent-decoded), or nothing when it names no local file.
std::optional<std::string> path_of_file_url(std::string_view url) {
  std::string_view rest = url.substr(5);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest = rest.substr(slash);
  }
  if (!rest.starts_with("/")) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    // Only a percent sign with two hex digits after it is decoded; any other stays as it is.
    // Decoding runs once, so "%2525" becomes "%25", and an encoded "%3F" is part of the name while
    // a bare "?" ends the path.
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(rest.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (rest[i] == '?' || rest[i] == '#') {
      break;
    } else {
      out += rest[i];
    }
  }
  return out;
}

}  // namespace

// The limit counts bytes after trimming, not characters: 512 pass and 513 fail.
Status check_upload_selector(std::string_view selector) {
  std::string_view trimmed = trim_unicode_whitespace(selector);
  if (trimmed.empty()) return fail("Upload selector is required.");
  if (trimmed.size() > 512 || trimmed.find('\0') != std::string_view::npos) return fail("Upload selector is invalid.");
  return {};
}

// Quoting keeps quotes and backslashes in the selector from ending the string inside the script.
// The strict handler throws on text that is not valid UTF-8, which becomes an error here.
Result<std::string> upload_selector_literal(std::string_view selector) {
  try {
    return Json(std::string(selector)).dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    return fail("Upload selector is invalid.");
  }
}

// The argument is inserted as it is, so it must come from upload_selector_literal. An element of
// another kind gives null, which upload_input_object_id reports as no match.
std::string build_file_input_script(std::string_view selector_literal) {
  return std::string("(() => { const el = document.querySelector(") + std::string(selector_literal) +
         "); return el instanceof HTMLInputElement && el.type === 'file' ? el : null; })()";
}

// A path that statfs cannot query counts as local; check_upload_file finds missing files with its
// own calls. FUSE mounts count as network ones whatever lies behind them.
bool detail::on_network_file_system(const fs::path& path) {
  struct statfs info;
  if (statfs(path.c_str(), &info) != 0) return false;
  // The type field can be signed, so the cast is needed for values with the top bit set to equal
  // the unsigned constants where the field has 32 bits.
  switch (static_cast<unsigned long>(info.f_type)) {
    case NFS_SUPER_MAGIC: case SMB_SUPER_MAGIC: case 0xFF534D42UL /* cifs */: case 0xFE534D42UL /* smb2 */:
    case CODA_SUPER_MAGIC: case 0x6B414653UL /* afs */: case 0x564c /* ncp */: case 0x65735546UL /* fuse */:
    case 0x00c36400UL /* ceph */: case 0x01021997UL /* 9p */:
      return true;
    default:
      return false;
  }
}

Result<std::string> check_upload_file(std::string_view chosen, const UploadFileSystem& checks) {
  // An empty probe means the real one, so the default argument checks the actual file system.
  auto on_network = checks.on_network ? checks.on_network : detail::on_network_file_system;
  std::string path(chosen);
  if (chosen.starts_with("file:")) {
    auto local = path_of_file_url(chosen);
    if (!local) return fail("Selected upload file path is invalid.");
    path = *local;
  } else if (chosen.find("://") != std::string_view::npos) {
    return fail("Selected upload file path is invalid.");
  }
  // lstat looks at the entry itself. The link test has to come before canonical(), which resolves
  // links and would hide that the chosen entry was one.
  struct stat own;
  if (lstat(path.c_str(), &own) != 0) return fail(not_available);
  if (S_ISLNK(own.st_mode)) return fail("Symlink upload files are not allowed.");
  if (S_ISDIR(own.st_mode)) return fail(not_a_file);
  if (on_network(path)) return fail(network_text);
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return fail(not_available);
  // Links in parent folders are followed by canonical(), so the resolved path is tested again.
  if (on_network(canonical)) return fail(network_text);
  struct stat target;
  if (stat(canonical.c_str(), &target) != 0) return fail(not_available);
  // Sockets, pipes and devices passed the folder test above and are stopped here.
  if (!S_ISREG(target.st_mode)) return fail(not_a_file);
  return path_text(canonical);
}

Result<std::string> upload_input_object_id(const std::string& reply) {
  auto parsed = parse_json(reply);
  if (!parsed) return fail("Failed to inspect upload input.");
  const Json& answer = *parsed;
  if (!answer.is_object() || answer.contains("exceptionDetails") || answer.contains("error")) return fail(upload_no_match_text);
  auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return fail(upload_no_match_text);
  // A null result carries the subtype "null" and a returned Error object "error"; a page element
  // has another subtype and goes on to the id check.
  auto subtype = result->find("subtype");
  if (subtype != result->end() && subtype->is_string() && (*subtype == "error" || *subtype == "null"))
    return fail(upload_no_match_text);
  auto id = result->find("objectId");
  if (id == result->end() || !id->is_string() || id->get_ref<const std::string&>().empty()) return fail(upload_no_match_text);
  return id->get<std::string>();
}

// Any reply that parses and has no "error" member is a success, even one that is not an object. An
// error without a text message is passed on whole as JSON text.
Status devtools_reply_status(const std::string& reply) {
  auto parsed = parse_json(reply);
  if (!parsed) return fail(fmt::format("Invalid DevTools reply: {}", parsed.error()));
  if (parsed->is_object() && parsed->contains("error")) {
    const Json& error = (*parsed)["error"];
    if (error.is_object() && error.contains("message") && error["message"].is_string())
      return fail(error["message"].get<std::string>());
    return fail(json_dump(error));
  }
  return {};
}
