#!/usr/bin/env node
// Circles in the import graph of the front end: groups of files that need each other (or a file that imports
// itself). Every form counts: static, type-only, re-exports and dynamic imports of a fixed path, in .ts, .js,
// .mjs files and the scripts of .svelte components. Imports of packages are not followed.
// Usage: node scripts/importCycles.mjs [web dir]   (prints each circle; exits 1 when there is one)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SKIPPED_DIRS = new Set(['node_modules', 'build']);
const SOURCE = /\.(ts|js|mjs|svelte)$/;
const RESOLVED_FORMS = ['', '.ts', '.js', '.svelte', '/index.ts'];

/**
 * The circles under `webDir`, each as its files (paths relative to `webDir`, sorted) and the imports
 * between them.
 * @param {string} webDir
 * @returns {{ files: string[], imports: [string, string][] }[]}
 */
export function importCircles(webDir) {
  const root = path.resolve(webDir);
  const files = sourceFiles(root).map((file) => path.relative(root, file));
  const known = new Set(files);
  const graph = new Map();
  for (const file of files) {
    const targets = specifiers(scriptOf(path.join(root, file)))
      .map((specifier) => resolve(file, specifier, known))
      .filter((target) => target !== null);
    graph.set(file, [...new Set(targets)].sort());
  }
  return components(files, graph)
    .filter((group) => group.length > 1 || graph.get(group[0]).includes(group[0]))
    .map((group) => {
      const members = new Set(group);
      const sorted = [...group].sort();
      const imports = sorted.flatMap((from) => graph.get(from).filter((to) => members.has(to)).map((to) => [from, to]));
      return { files: sorted, imports };
    })
    .sort((a, b) => (a.files[0] < b.files[0] ? -1 : 1));
}

/**
 * A circle as lines of text: a heading and one line per import.
 * @param {{ files: string[], imports: [string, string][] }} circle
 */
export function describeCircle(circle) {
  return [`circle of ${circle.files.length} file(s):`, ...circle.imports.map(([from, to]) => `  ${from} -> ${to}`)].join('\n');
}

/** @param {string} dir @returns {string[]} */
function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    if (entry.name.startsWith('.') || SKIPPED_DIRS.has(entry.name)) return [];
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return SOURCE.test(entry.name) && !entry.name.endsWith('.d.ts') ? [full] : [];
  });
}

/** @param {string} file */
function scriptOf(file) {
  const text = fs.readFileSync(file, 'utf8');
  if (!file.endsWith('.svelte')) return text;
  return [...text.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)].map((match) => match[1]).join('\n');
}

// Comments and string literals in one pass, so that a quote in a comment or a slash in a string misleads
// nothing. Regular expression literals are not told apart; a quote in one upsets at most its own line.
const TOKENS = /\/\/[^\n]*|\/\*[\s\S]*?\*\/|'(?:\\.|[^'\\\n])*'|"(?:\\.|[^"\\\n])*"|`(?:\\[\s\S]|[^`\\])*`/g;
const IMPORT = /\b(?:import|export)\b(?:[^";]*?\bfrom)?\s*"(\d+)"|\bimport\s*\(\s*"(\d+)"\s*\)/g;

/**
 * The module paths a script imports. Strings are set aside as numbered placeholders first, so that an import
 * written inside a string or a comment is not read as one.
 * @param {string} text
 */
function specifiers(text) {
  const strings = [];
  const code = text.replace(TOKENS, (token) => {
    if (token.startsWith('/')) return ' ';
    strings.push(token.slice(1, -1));
    return `"${strings.length - 1}"`;
  });
  return [...code.matchAll(IMPORT)].map((match) => strings[Number(match[1] ?? match[2])]);
}

/**
 * The file an import names, relative to the web dir; null for a package or a path that is not a source file.
 * @param {string} from @param {string} specifier @param {Set<string>} known
 */
function resolve(from, specifier, known) {
  let base;
  if (specifier === '$lib' || specifier.startsWith('$lib/')) base = path.join('lib', specifier.slice(4));
  else if (specifier.startsWith('.')) base = path.join(path.dirname(from), specifier);
  else return null;
  return RESOLVED_FORMS.map((form) => path.normalize(base + form)).find((candidate) => known.has(candidate)) ?? null;
}

/**
 * Strongly connected components (Tarjan's, iterative so that a long import chain cannot overflow the stack).
 * @param {string[]} nodes @param {Map<string, string[]>} graph @returns {string[][]}
 */
function components(nodes, graph) {
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  for (const start of nodes) {
    if (index.has(start)) continue;
    const work = [];
    const enter = (node) => {
      index.set(node, index.size);
      low.set(node, index.get(node));
      stack.push(node);
      onStack.add(node);
      work.push({ node, next: 0 });
    };
    enter(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const successors = graph.get(frame.node);
      if (frame.next < successors.length) {
        const next = successors[frame.next++];
        if (!index.has(next)) enter(next);
        else if (onStack.has(next)) low.set(frame.node, Math.min(low.get(frame.node), index.get(next)));
        continue;
      }
      work.pop();
      const parent = work[work.length - 1];
      if (parent) low.set(parent.node, Math.min(low.get(parent.node), low.get(frame.node)));
      if (low.get(frame.node) !== index.get(frame.node)) continue;
      const group = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        group.push(member);
      } while (member !== frame.node);
      found.push(group);
    }
  }
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const circles = importCircles(process.argv[2] ?? path.dirname(path.dirname(fileURLToPath(import.meta.url))));
  for (const circle of circles) console.log(describeCircle(circle));
  console.log(circles.length > 0 ? `${circles.length} circle(s)` : 'no circles');
  process.exit(circles.length > 0 ? 1 : 0);
}
