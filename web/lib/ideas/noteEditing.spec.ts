import { describe, expect, it, vi } from 'vitest';
import { FileDragTracker, pasteIntoNote } from './noteEditing.svelte';

const image = new File(['p'], 'shot.png', { type: 'image/png' });
const fromClipboard = new File(['c'], 'image.png', { type: 'image/png' });

type Item = { kind: string; type: string; file?: File };

function pasteEvent(items: Item[], data: Record<string, string>) {
  const event = {
    defaultPrevented: false,
    preventDefault: () => (event.defaultPrevented = true),
    clipboardData: {
      items: items.map((item) => ({ kind: item.kind, type: item.type, getAsFile: () => item.file ?? null })),
      types: Object.keys(data),
      getData: (format: string) => data[format] ?? '',
    },
  };
  return event;
}

describe('pasteIntoNote', () => {
  it.each([
    ['an image and text', [{ kind: 'file', type: 'image/png', file: image }, { kind: 'string', type: 'text/plain' }], { 'text/plain': 'caption' }, [image], null],
    ['formatted text', [{ kind: 'string', type: 'text/html' }, { kind: 'string', type: 'text/plain' }], { 'text/html': '<b>x</b>', 'text/plain': 'x' }, [], 'x'],
    // WebKitGTK's paste of a screenshot: the event carries nothing, the clipboard has the picture.
    ['a picture the event leaves out', [], {}, [fromClipboard], null],
    ['a file that is not an image', [{ kind: 'file', type: 'application/pdf', file: new File(['%'], 'a.pdf') }], {}, [fromClipboard], null],
  ])('%s', async (_, items: Item[], data: Record<string, string>, added: File[], inserted: string | null) => {
    // jsdom has no editing commands.
    const insert = vi.fn((..._args: unknown[]) => true);
    document.execCommand = insert;
    const addFiles = vi.fn();
    const readImages = vi.fn(async () => [fromClipboard]);
    const event = pasteEvent(items, data);
    pasteIntoNote(event as unknown as ClipboardEvent, addFiles, readImages);
    await Promise.resolve();
    expect(event.defaultPrevented).toBe(true);
    expect(addFiles.mock.calls.flat(2)).toEqual(added);
    expect(insert.mock.calls).toEqual(inserted === null ? [] : [['insertText', false, inserted]]);
  });

  it('logs a clipboard that cannot be read and adds nothing', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const addFiles = vi.fn();
    pasteIntoNote(pasteEvent([], {}) as unknown as ClipboardEvent, addFiles, () => Promise.reject(new Error('denied')));
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to read pasted images:', expect.any(Error)));
    expect(addFiles).not.toHaveBeenCalled();
  });
});

describe('FileDragTracker', () => {
  const drag = (types: string[], files: File[] = []) => {
    const event = {
      prevented: false,
      preventDefault: () => (event.prevented = true),
      dataTransfer: { types, files, dropEffect: 'none' },
    };
    return event;
  };
  const as = (event: ReturnType<typeof drag>) => event as unknown as DragEvent;

  it('stays over while the pointer moves between children, and hands over the dropped files', () => {
    const tracker = new FileDragTracker();
    tracker.enter(as(drag(['Files'])));
    tracker.enter(as(drag(['Files'])));
    tracker.leave(as(drag(['Files'])));
    expect(tracker.over).toBe(true);
    const over = drag(['Files']);
    tracker.dragOver(as(over));
    expect([over.prevented, over.dataTransfer.dropEffect]).toEqual([true, 'copy']);
    expect(tracker.drop(as(drag(['Files'], [image])))).toEqual([image]);
    expect(tracker.over).toBe(false);
  });

  it('leaves drags without files, and every drag while not accepting, to the page', () => {
    let accepting = true;
    const tracker = new FileDragTracker(() => accepting);
    const text = drag(['text/plain']);
    tracker.enter(as(text));
    expect([text.prevented, tracker.over]).toEqual([false, false]);
    accepting = false;
    const files = drag(['Files'], [image]);
    expect(tracker.drop(as(files))).toEqual([]);
    expect(files.prevented).toBe(false);
  });
});
