// A scriptable stand-in for the Codex App Server: JSON-RPC lines on standard input and output, driven by a
// script so that tests can play answers, errors, late or missing replies, notifications and server
// requests, stray output and the ways a process ends.
//
// Environment: FAKE_CODEX_DIR names a folder holding "script.json". Every start claims the next instance
// number n (0, 1, ...) and writes "instance-n.stdin.log" (every byte received), "instance-n.pid" and, for
// a grandchild, "instance-n.grandchild.pid". The script is one server script, or {"instances": [...]}
// with one per start (the last one serves every later start).
//
// Server script:
//   "start": [actions]                 run once at start
//   "on": {"<method>": [actions],      run for each request of that method; "<method>#k" for its k-th
//          "*": [actions]}             request only (from 1); "*" for requests nothing else matches
//   "responses": {"<id>": [actions]}   run when the client answers the server request with that id
//   "on_stdin_end": [actions]          default [{"exit": 0}]
//   "ignore_sigterm": true
// Actions, run one after another (new kinds may be added; old ones keep their meaning):
//   {"reply": value}  {"reply_error": value}  {"reply_raw": object}   answer the request being handled
//   {"notify": method, "params": value}   {"request": method, "id": id, "params": value}
//   {"send": object}  {"line": text}  {"stdout_hex": "ff0a"}  {"stderr": text}
//   {"sleep_ms": n}  {"exit": code}  {"crash": true}  {"grandchild": {"ignore_term": true}}
//   {"flood": {"count": n, "message": object}}   the object written n times
//   {"write_file": {"path": relative, "text": text}}   in the working folder, as an agent's edit
//   {"flood_items": {"count": n}}   n command items started and completed, each id "i-<k>-<ns>" with the
//                                   monotonic clock's nanoseconds at writing (for latency measurements);
//                                   with "clock": "epoch" the wall clock's, for a page to compare with
//   {"flood_timed": {"count": n, "method": m}}   n notifications of m whose params.delta is the monotonic
//                                                  clock in nanoseconds when the line was made
//   {"await_file": name}   holds until a file of that name appears in FAKE_CODEX_DIR (a test's release)
// Each start also writes "instance-n.cwd", the folder it was started in.
import { existsSync, mkdirSync, openSync, readFileSync, writeFileSync, writeSync } from "node:fs";
import { spawn } from "node:child_process";
import path from "node:path";

const dir = process.env.FAKE_CODEX_DIR;
if (!dir) {
  process.stderr.write("FAKE_CODEX_DIR is not set\n");
  process.exit(2);
}

let instance = 0;
for (;; instance++) {
  try {
    mkdirSync(path.join(dir, `instance-${instance}`));
    break;
  } catch (error) {
    if (error.code !== "EEXIST") throw error;
  }
}
const file = (suffix) => path.join(dir, `instance-${instance}.${suffix}`);
writeFileSync(file("pid"), String(process.pid));
// Held open: reopening it for every chunk read costs more than the rest of a round trip.
const stdinLog = openSync(file("stdin.log"), "w");
writeFileSync(file("cwd"), process.cwd());

const whole = JSON.parse(readFileSync(path.join(dir, "script.json"), "utf8"));
const list = Array.isArray(whole.instances) ? whole.instances : [whole];
const script = list[Math.min(instance, list.length - 1)] ?? {};
const seen = new Map();

if (script.ignore_sigterm) process.on("SIGTERM", () => {});

function writeOut(data) {
  return new Promise((resolve) => process.stdout.write(data, () => resolve()));
}
const writeJson = (value) => writeOut(JSON.stringify(value) + "\n");

async function run(actions, request) {
  for (const action of actions ?? []) await perform(action, request);
}

async function perform(action, request) {
  const id = request?.id ?? null;
  if ("reply" in action) return writeJson({ id, result: action.reply });
  if ("reply_error" in action) return writeJson({ error: action.reply_error, id });
  if ("reply_raw" in action) return writeJson({ id, ...action.reply_raw });
  if ("notify" in action) {
    const message = { method: action.notify };
    if ("params" in action) message.params = action.params;
    return writeJson(message);
  }
  if ("request" in action) {
    const message = { id: action.id, method: action.request };
    if ("params" in action) message.params = action.params;
    return writeJson(message);
  }
  if ("send" in action) return writeJson(action.send);
  if ("line" in action) return writeOut(action.line + "\n");
  if ("stdout_hex" in action) return writeOut(Buffer.from(action.stdout_hex, "hex"));
  if ("stderr" in action) return new Promise((resolve) => process.stderr.write(action.stderr + "\n", resolve));
  if ("sleep_ms" in action) return new Promise((resolve) => setTimeout(resolve, action.sleep_ms));
  if ("exit" in action) process.exit(action.exit);
  if ("crash" in action) process.kill(process.pid, "SIGKILL");
  if ("grandchild" in action) {
    const body = (action.grandchild.ignore_term ? "process.on('SIGTERM', () => {});" : "") +
      "setInterval(() => {}, 1000);";
    // Inherits the pipes and the process group, as a helper that a real agent starts would.
    const child = spawn(process.execPath, ["-e", body], { stdio: "inherit" });
    writeFileSync(file("grandchild.pid"), String(child.pid));
    return;
  }
  if ("await_file" in action) {
    const target = path.join(dir, action.await_file);
    return new Promise((resolve) => {
      const check = () => (existsSync(target) ? resolve() : setTimeout(check, 10));
      check();
    });
  }
  if ("flood_timed" in action) {
    const { count, method } = action.flood_timed;
    const chunk = 64;
    for (let done = 0; done < count; done += chunk) {
      let text = "";
      for (let i = 0; i < Math.min(chunk, count - done); i++)
        text += JSON.stringify({ method, params: { delta: String(process.hrtime.bigint()) } }) + "\n";
      await writeOut(text);
    }
    return;
  }
  if ("flood" in action) {
    const line = JSON.stringify(action.flood.message) + "\n";
    const chunk = 256;
    for (let done = 0; done < action.flood.count; done += chunk) {
      await writeOut(line.repeat(Math.min(chunk, action.flood.count - done)));
    }
    return;
  }
  if ("flood_items" in action) {
    for (let k = 0; k < action.flood_items.count; k++) {
      const stamp = action.flood_items.clock === "epoch"
        ? BigInt(Math.round((performance.timeOrigin + performance.now()) * 1e6))
        : process.hrtime.bigint();
      const id = `i-${k}-${stamp}`;
      const item = { command: "true", id, status: "inProgress", type: "commandExecution" };
      await writeOut(JSON.stringify({ method: "item/started", params: { item } }) + "\n" +
                     JSON.stringify({ method: "item/completed", params: { item: { ...item, status: "completed" } } }) + "\n");
    }
    return;
  }
  if ("write_file" in action) return writeFileSync(path.resolve(action.write_file.path), action.write_file.text);
  process.stderr.write(`fake codex: unknown action ${JSON.stringify(action)}\n`);
}

// Every piece of work runs in arrival order, so a sleeping action delays what follows it.
let queue = run(script.start);
const enqueue = (fn) => (queue = queue.then(fn, fn));

function handle(message) {
  if (typeof message !== "object" || message === null) return;
  const hasId = Object.prototype.hasOwnProperty.call(message, "id");
  if (typeof message.method === "string" && hasId) {
    const count = (seen.get(message.method) ?? 0) + 1;
    seen.set(message.method, count);
    const on = script.on ?? {};
    const actions = on[`${message.method}#${count}`] ?? on[message.method] ?? on["*"];
    enqueue(() => run(actions, message));
  } else if (hasId && !("method" in message)) {
    const key = typeof message.id === "string" ? message.id : JSON.stringify(message.id);
    const responses = script.responses ?? {};
    enqueue(() => run(responses[key] ?? responses["*"], message));
  }
}

let pending = Buffer.alloc(0);
process.stdin.on("data", (data) => {
  writeSync(stdinLog, data);
  pending = Buffer.concat([pending, data]);
  let newline;
  while ((newline = pending.indexOf(0x0a)) >= 0) {
    const line = pending.subarray(0, newline).toString("utf8");
    pending = pending.subarray(newline + 1);
    if (!line.trim()) continue;
    try {
      handle(JSON.parse(line));
    } catch {
      process.stderr.write(`fake codex: not JSON: ${line}\n`);
    }
  }
});
process.stdin.on("end", () => enqueue(() => run(script.on_stdin_end ?? [{ exit: 0 }])));
