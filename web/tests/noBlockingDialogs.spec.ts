// @vitest-environment node
// The web view does not show the browser's own alert() and confirm() dialogs, so the front end must never
// call them: every question and message goes through the app's own components.
import { readdirSync, readFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { compile } from 'svelte/compiler';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';

const WEB = fileURLToPath(new URL('..', import.meta.url));
const SOURCE_DIRS = ['lib', 'routes'];
const BLOCKED = new Set(['alert', 'confirm']);
const GLOBAL_OBJECTS = new Set(['window', 'globalThis', 'self']);

function sourceFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(path);
    const isSource = /\.(ts|js|svelte)$/.test(entry.name) && !/\.(spec|test)\.ts$/.test(entry.name);
    return isSource ? [path] : [];
  });
}

function scriptOf(path: string, text: string): string {
  // Compiling turns template handlers and script blocks alike into plain JavaScript.
  return path.endsWith('.svelte') ? compile(text, { filename: path, generate: 'client' }).js.code : text;
}

/** Calls of the global alert/confirm, as "name at line:column". A local binding of that name is not global. */
export function blockingDialogCalls(fileName: string, script: string): string[] {
  const source = ts.createSourceFile(fileName, script, ts.ScriptTarget.Latest, true);
  const declared = new Set<string>();
  const calls: ts.CallExpression[] = [];
  const visit = (node: ts.Node): void => {
    if (
      (ts.isFunctionDeclaration(node) || ts.isVariableDeclaration(node) || ts.isParameter(node) ||
        ts.isImportSpecifier(node) || ts.isMethodDeclaration(node)) &&
      node.name && ts.isIdentifier(node.name) && BLOCKED.has(node.name.text)
    ) {
      declared.add(node.name.text);
    }
    if (ts.isCallExpression(node)) calls.push(node);
    ts.forEachChild(node, visit);
  };
  visit(source);

  return calls.flatMap((call) => {
    let callee: ts.Expression = call.expression;
    while (ts.isParenthesizedExpression(callee)) callee = callee.expression;
    let name: string | undefined;
    if (ts.isIdentifier(callee) && !declared.has(callee.text)) name = callee.text;
    if (
      (ts.isPropertyAccessExpression(callee) || ts.isElementAccessExpression(callee)) &&
      ts.isIdentifier(callee.expression) && GLOBAL_OBJECTS.has(callee.expression.text)
    ) {
      name = ts.isPropertyAccessExpression(callee)
        ? callee.name.text
        : ts.isStringLiteralLike(callee.argumentExpression) ? callee.argumentExpression.text : undefined;
    }
    if (!name || !BLOCKED.has(name)) return [];
    const { line, character } = source.getLineAndCharacterOfPosition(call.getStart());
    return [`${name} at ${line + 1}:${character + 1}`];
  });
}

describe('blocking browser dialogs', () => {
  it.each([
    ['alert("x")', ['alert at 1:1']],
    ['if (window.confirm("sure?")) go();', ['confirm at 1:5']],
    ['globalThis["alert"]("x")', ['alert at 1:1']],
    ['(confirm)("x")', ['confirm at 1:1']],
    ['dialog.confirm(); store.alert("x")', []],
    ['function confirm() {} confirm();', []],
    ['// alert("in a comment")\nconst text = "confirm(";', []],
  ])('the detector reads %j as %j', (script, expected) => {
    expect(blockingDialogCalls('sample.ts', script)).toEqual(expected);
  });

  it('finds calls in a component template', () => {
    const component = '<button onclick={() => alert("hi")}>Hi</button>';
    expect(blockingDialogCalls('x.js', scriptOf('X.svelte', component))).toHaveLength(1);
  });

  // Compiling every component takes a while on a loaded machine.
  it('are called nowhere in the front end', () => {
    const files = SOURCE_DIRS.flatMap((dir) => sourceFiles(join(WEB, dir)));
    expect(files.length).toBeGreaterThan(10);
    const found = files.flatMap((path) =>
      blockingDialogCalls(path, scriptOf(path, readFileSync(path, 'utf8'))).map(
        (call) => `${relative(WEB, path)}: ${call}`,
      ),
    );
    expect(found).toEqual([]);
  }, 60_000);
});
