// The code editor's dark look, matching the canvas: its colours, and syntax colours by token kind.
import { HighlightStyle, syntaxHighlighting } from '@codemirror/language';
import type { Extension } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { tags as t } from '@lezer/highlight';

const theme = EditorView.theme(
  {
    '&': { height: '100%', color: '#e4e4e7', backgroundColor: 'var(--bg-primary, #0a0a0f)', fontSize: '12.5px' },
    '.cm-scroller': { fontFamily: 'var(--font-mono, monospace)', lineHeight: '1.55' },
    '.cm-content': { caretColor: '#a5a1ef', padding: '6px 0' },
    '.cm-cursor, .cm-dropCursor': { borderLeftColor: '#a5a1ef' },
    '&.cm-focused': { outline: 'none' },
    '&.cm-focused .cm-selectionBackground, .cm-selectionBackground, .cm-content ::selection': { backgroundColor: '#6d66d34d' },
    '.cm-gutters': { backgroundColor: 'var(--bg-primary, #0a0a0f)', color: '#52525b', border: 'none', paddingRight: '4px' },
    '.cm-activeLine': { backgroundColor: '#ffffff08' },
    '.cm-activeLineGutter': { backgroundColor: 'transparent', color: '#a1a1aa' },
    '.cm-matchingBracket, .cm-nonmatchingBracket': { backgroundColor: '#6d66d333', outline: 'none' },
    '.cm-searchMatch': { backgroundColor: '#eab30833' },
    '.cm-searchMatch.cm-searchMatch-selected': { backgroundColor: '#eab30866' },
    '.cm-panels': { backgroundColor: 'var(--bg-secondary, #12121a)', color: '#e4e4e7' },
    '.cm-panels input, .cm-panels button': { font: 'inherit' },
    '.cm-tooltip': { backgroundColor: 'var(--bg-elevated, #222230)', border: '1px solid #ffffff14', color: '#e4e4e7' },
  },
  { dark: true },
);

const highlight = HighlightStyle.define([
  { tag: [t.keyword, t.modifier, t.operatorKeyword, t.controlKeyword], color: '#c4a7ff' },
  { tag: [t.string, t.special(t.string), t.regexp], color: '#86efac' },
  { tag: [t.number, t.bool, t.null, t.atom], color: '#fdba74' },
  { tag: [t.comment, t.lineComment, t.blockComment, t.docComment], color: '#6b7280', fontStyle: 'italic' },
  { tag: [t.function(t.variableName), t.function(t.propertyName)], color: '#7dd3fc' },
  { tag: [t.typeName, t.className, t.namespace], color: '#fcd34d' },
  { tag: [t.propertyName, t.attributeName], color: '#93c5fd' },
  { tag: [t.tagName, t.angleBracket], color: '#f9a8d4' },
  { tag: [t.definition(t.variableName), t.variableName], color: '#e4e4e7' },
  { tag: [t.heading], color: '#c4a7ff', fontWeight: '600' },
  { tag: [t.link, t.url], color: '#7dd3fc', textDecoration: 'underline' },
  { tag: [t.emphasis], fontStyle: 'italic' },
  { tag: [t.strong], fontWeight: '600' },
  { tag: [t.meta, t.processingInstruction], color: '#a1a1aa' },
  { tag: t.invalid, color: '#f87171' },
]);

export const codeTheme: Extension = [theme, syntaxHighlighting(highlight)];
