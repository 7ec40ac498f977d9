// The keys of a note's text, shared by the capture page and the idea editor.

export type NoteKeyAction = 'save' | 'newLine' | 'bold' | 'italic';

type NoteKey = Pick<KeyboardEvent, 'key' | 'shiftKey' | 'ctrlKey' | 'metaKey' | 'isComposing' | 'keyCode'>;

/**
 * What a key does in a note: Enter saves, Shift+Enter starts a line, Ctrl/Cmd+B and +I format. Nothing
 * while an input method composes: its Enter picks a candidate (WebKit marks such keys with code 229).
 */
export function noteKeyAction(event: NoteKey): NoteKeyAction | null {
  if (event.isComposing || event.keyCode === 229) return null;
  if (event.key === 'Enter') return event.shiftKey ? 'newLine' : 'save';
  if (!(event.ctrlKey || event.metaKey)) return null;
  if (event.key === 'b' || event.key === 'B') return 'bold';
  if (event.key === 'i' || event.key === 'I') return 'italic';
  return null;
}
