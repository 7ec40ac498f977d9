// Page scripts of the benchmarks live in .js files of their own, each one function expression; this
// turns one into a body for Session.execute / executeAsync that calls it with the call's arguments.
import { readFileSync } from 'node:fs';

/** The script `name` beside the module at `moduleUrl`, as an execute body. */
export function pageScript(moduleUrl, name) {
  const source = readFileSync(new URL(name, moduleUrl), 'utf8').trim().replace(/;$/, '');
  return `return (${source}).apply(null, arguments);`;
}
