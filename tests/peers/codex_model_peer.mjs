// A loopback model service for the real Codex CLI: the Responses API streamed as server-sent events on
// 127.0.0.1, named as a model provider's base_url in a temporary CODEX_HOME/config.toml. Every other
// path answers 404, so the CLI stays on this machine.
//
// Usage: node codex_model_peer.mjs <request-log>   (prints the port on its first line)
// The latest user text picks the reply: "[edit]" adds notes.txt through apply_patch, "[shell]" runs a
// command that writes shell.txt, "[slow]" streams its text slowly, "[broken]" cuts the stream off;
// anything else is answered with plain text. After a tool's output the reply is "Done.". An input whose
// tool calls and outputs do not pair is refused with 400, as the service refuses it.
import http from "node:http";
import { appendFileSync } from "node:fs";

const log = process.argv[2];
let counter = 0;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function latestUserText(input) {
  for (let i = input.length - 1; i >= 0; i--) {
    const item = input[i];
    if (item.role !== "user" || !Array.isArray(item.content)) continue;
    return item.content.map((part) => part.text ?? "").join("");
  }
  return "";
}

const OUTPUTS = { function_call: "function_call_output", custom_tool_call: "custom_tool_call_output" };

/** The Responses API's refusal of an input whose tool calls and outputs do not pair, or null. */
function unpaired(input) {
  const calls = new Set();
  for (const item of input) {
    if (OUTPUTS[item?.type]) calls.add(item.call_id);
    if (Object.values(OUTPUTS).includes(item?.type) && !calls.has(item.call_id))
      return `No tool call found for function call output with call_id ${item.call_id}.`;
  }
  const outputs = new Set(input.filter((item) => Object.values(OUTPUTS).includes(item?.type)).map((item) => item.call_id));
  const open = input.find((item) => OUTPUTS[item?.type] && !outputs.has(item.call_id));
  return open ? `No tool output found for function call ${open.call_id}.` : null;
}

async function respond(res, request) {
  const id = `resp_${++counter}`;
  const send = (type, data) => res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  const input = Array.isArray(request.input) ? request.input : [];
  const last = input[input.length - 1] ?? {};
  const afterTool = last.type === "function_call_output" || last.type === "custom_tool_call_output";
  const text = latestUserText(input);
  const refusal = unpaired(input);
  if (refusal) {
    res.writeHead(400, { "content-type": "application/json" });
    res.end(JSON.stringify({ error: { message: refusal, type: "invalid_request_error", param: "input", code: null } }));
    return;
  }
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  send("response.created", { response: { id } });

  const message = async (words, delayMs) => {
    const itemId = `msg_${counter}`;
    send("response.output_item.added", { output_index: 0, item: { type: "message", role: "assistant", id: itemId, content: [] } });
    for (const word of words) {
      send("response.output_text.delta", { output_index: 0, content_index: 0, item_id: itemId, delta: word });
      if (delayMs) await sleep(delayMs);
    }
    send("response.output_item.done", {
      output_index: 0,
      item: { type: "message", role: "assistant", id: itemId, content: [{ type: "output_text", text: words.join("") }] },
    });
  };
  const tool = (item) => {
    send("response.output_item.added", { output_index: 0, item });
    send("response.output_item.done", { output_index: 0, item });
  };

  if (afterTool) {
    await message(["Done."], 0);
  } else if (text.includes("[edit]")) {
    tool({ type: "custom_tool_call", id: `ctc_${counter}`, call_id: `call_${counter}`, name: "apply_patch",
           input: "*** Begin Patch\n*** Add File: notes.txt\n+agent notes\n*** End Patch\n" });
  } else if (text.includes("[shell]")) {
    tool({ type: "function_call", id: `fc_${counter}`, call_id: `call_${counter}`, name: "exec_command",
           arguments: JSON.stringify({ cmd: "echo from-shell > shell.txt" }) });
  } else if (text.includes("[broken]")) {
    send("response.output_item.added", { output_index: 0, item: { type: "message", role: "assistant", id: "m", content: [] } });
    res.destroy();
    return;
  } else if (text.includes("[slow]")) {
    await message(["Thinking ", "it ", "over ", "slowly."], 300);
  } else {
    await message(["Hello ", "from ", "the ", "model."], 0);
  }
  send("response.completed", {
    response: { id, usage: { input_tokens: 10, output_tokens: 5, total_tokens: 15, input_tokens_details: null, output_tokens_details: null } },
  });
  res.end();
}

const server = http.createServer((req, res) => {
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  req.on("end", () => {
    if (log) appendFileSync(log, JSON.stringify({ method: req.method, url: req.url, body }) + "\n");
    if (req.method === "POST" && req.url.endsWith("/responses")) {
      let request = {};
      try {
        request = JSON.parse(body);
      } catch {}
      respond(res, request).catch(() => res.destroy());
      return;
    }
    res.writeHead(404, { "content-type": "application/json" });
    res.end("{}");
  });
});
server.listen(0, "127.0.0.1", () => process.stdout.write(`${server.address().port}\n`));
// Ends with the test that started it.
process.stdin.resume();
process.stdin.on("end", () => process.exit(0));
