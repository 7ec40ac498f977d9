// The diff view's dark look, matching the canvas: panel colours, green added and red removed lines.
import { EditorView } from '@codemirror/view';

export const diffTheme = EditorView.theme(
  {
    '&': { backgroundColor: 'var(--bg-primary)', color: 'var(--text-primary)', fontSize: '12px', height: '100%' },
    '.cm-scroller': { fontFamily: 'var(--font-mono)', lineHeight: '1.5' },
    '.cm-content': { caretColor: 'var(--accent-secondary)' },
    '.cm-gutters': { backgroundColor: 'var(--bg-secondary)', color: 'var(--text-muted)', border: 'none' },
    '.cm-activeLine, .cm-activeLineGutter': { backgroundColor: 'transparent' },
    '&.cm-merge-b .cm-changedLine, .cm-inlineChangedLine': { backgroundColor: '#16a34a24' },
    '&.cm-merge-a .cm-changedLine, .cm-deletedChunk': { backgroundColor: '#dc262624' },
    '&.cm-merge-b .cm-changedText, ins.cm-insertedLine, .cm-insertedLine .cm-changedText': {
      background: '#22c55e40',
    },
    '&.cm-merge-a .cm-changedText, .cm-deletedChunk .cm-deletedText': { background: '#ef444440' },
    '.cm-changeGutter': { width: '3px', paddingLeft: '1px' },
    '&.cm-merge-b .cm-changedLineGutter, .cm-insertedLineGutter': { background: '#22c55e' },
    '&.cm-merge-a .cm-changedLineGutter, .cm-deletedLineGutter': { background: '#ef4444' },
    '.cm-collapsedLines': { background: 'var(--bg-tertiary)', color: 'var(--text-muted)' },
  },
  { dark: true },
);
