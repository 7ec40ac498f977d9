// A native App Server peer for the tool-call round trip, as cheap per line as `cat`: it writes the same
// lines the fake App Server writes for the bench's tool-call script. With "app-server" (how the session
// starts it) it answers "initialize", "thread/start" and "turn/start", sends the call
//   {"id":"c","method":"item/tool/call","params":{"arguments":{},"callId":"c","tool":"t"}}
// after the turn's reply, and sends it again each time the client answers it ({"id":"c","result":...}).
// With "calls" it starts with the call at once, for a bare client. It ends when its input ends.
// It reads the client's lines as the client writes them, keys sorted (so "id" comes first).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view call_line =
    "{\"id\":\"c\",\"method\":\"item/tool/call\",\"params\":{\"arguments\":{},\"callId\":\"c\",\"tool\":\"t\"}}\n";

bool write_all(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(1, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The raw JSON of the request's id and its method, for a line of the form {"id":ID,"method":"M",...}.
bool request_parts(std::string_view line, std::string_view& id, std::string_view& method) {
  constexpr std::string_view id_key = "{\"id\":";
  constexpr std::string_view method_key = ",\"method\":\"";
  if (!line.starts_with(id_key)) return false;
  size_t method_at = line.find(method_key);
  if (method_at == std::string_view::npos) return false;
  id = line.substr(id_key.size(), method_at - id_key.size());
  size_t name_at = method_at + method_key.size();
  size_t name_end = line.find('"', name_at);
  if (name_end == std::string_view::npos) return false;
  method = line.substr(name_at, name_end - name_at);
  return true;
}

bool reply(std::string_view id, std::string_view result) {
  std::string text = "{\"id\":";
  text.append(id).append(",\"result\":").append(result).append("}\n");
  return write_all(text);
}

bool handle(std::string_view line) {
  if (line.starts_with("{\"id\":\"c\",\"result\":")) return write_all(call_line);
  std::string_view id;
  std::string_view method;
  if (!request_parts(line, id, method)) return true;  // notifications and other answers
  if (method == "initialize") return reply(id, "{\"userAgent\":\"bench\"}");
  if (method == "thread/start") return reply(id, "{\"thread\":{\"id\":\"th1\"}}");
  if (method == "turn/start") return reply(id, "{\"turn\":{\"id\":\"tu1\"}}") && write_all(call_line);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "calls") == 0 && !write_all(call_line)) return 1;
  std::string pending;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    pending.append(chunk, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      if (!handle(std::string_view(pending).substr(start, end - start))) return 1;
    pending.erase(0, start);
  }
}
