import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AttachmentUpload, Idea } from '$lib/api/types';
import { createAudioRecorder, type RecorderEnvironment } from '$lib/recording/audioRecorder';
import { FakeMediaRecorder, fakeDevices } from '../../tests/fakeMedia';
import { CaptureController, type CaptureServices, type PendingFile } from './captureController.svelte';

/** An animation of the content as the page would play it; `cancelled` once its end state is dropped. */
interface FakeAnimation {
  transform: string | null;
  cancelled: boolean;
}

interface Saved {
  content: string;
  uploads: AttachmentUpload[];
  groupId: string | null;
}

function setup({ failSave = false, group = 'g1' as string | null } = {}) {
  const log: string[] = [];
  const animations: FakeAnimation[] = [];
  let size = { width: 600, height: 300 };
  const saved: Saved[] = [];
  let pending: PendingFile[] = [];
  const env: RecorderEnvironment = {
    mediaDevices: () => fakeDevices() as never,
    mediaRecorder: () => FakeMediaRecorder as never,
    now: () => new Date(Date.UTC(2026, 0, 1)),
  };
  const services: CaptureServices<PendingFile> = {
    readGroup: async () => group,
    addIdea: async (content, uploads, groupId) => {
      if (failSave) throw new Error('createIdea failed: FOREIGN KEY constraint failed');
      saved.push({ content, uploads, groupId });
      log.push('add');
      return { id: 'i1', attachments: uploads.map((u) => ({ file_path: u.filename })) } as unknown as Idea;
    },
    pending: {
      addFiles: (files) => {
        pending = [...pending, ...files.map((file) => ({ file, name: file.name }))];
      },
      clear: () => {
        pending = [];
        log.push('clear files');
      },
      ensurePreviews: async () => pending,
    },
    cachePreviews: (atts) => log.push(`cache ${atts.length}`),
    window: {
      hide: async () => log.push('hide'),
      innerSize: async () => size,
      setSize: async (w, h) => {
        size = { width: w, height: h };
        log.push(`size ${w}x${h}`);
      },
      center: async () => log.push('center'),
    },
    animate: (keyframes) => {
      const played: FakeAnimation = { transform: (keyframes.at(-1)?.transform as string | undefined) ?? null, cancelled: false };
      animations.push(played);
      return { finished: Promise.resolve(), cancel: () => (played.cancelled = true) };
    },
    makeRecorder: (onState, onComplete) => createAudioRecorder(onState, onComplete, env),
    sleep: async (ms) => void log.push(`wait ${ms}`),
  };
  const controller = new CaptureController(services);
  const editor = { html: '', text: '', resets: 0 };
  controller.editor = {
    cleanedHtml: () => editor.html,
    plainText: () => editor.text,
    reset: () => {
      editor.resets += 1;
      editor.html = editor.text = '';
    },
  };
  return { controller, services, saved, log, editor, animations, pending: () => pending };
}

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  FakeMediaRecorder.instances = [];
  FakeMediaRecorder.supported = ['audio/mp4'];
});
afterEach(() => vi.restoreAllMocks());

describe('saving a capture', () => {
  it('saves text, strokes and files into the group, then empties the page and hides the window', async () => {
    const { controller, services, saved, log, editor } = setup();
    await controller.refreshGroup();
    editor.html = '<div>Buy milk</div>';
    editor.text = 'Buy milk';
    controller.strokes = [{ points: [{ x: 1, y: 1 }], color: '#f4f4f5', width: 4, isEraser: false }];
    services.pending.addFiles([new File(['hi'], 'a.txt', { type: 'text/plain' })]);
    await controller.save();
    expect(saved).toEqual([
      {
        content: '{"text":"<div>Buy milk</div>","strokes":[{"points":[{"x":1,"y":1}],"color":"#f4f4f5","width":4,"isEraser":false}]}',
        uploads: [{ filename: 'a.txt', mimeType: 'text/plain', data: 'data:text/plain;base64,aGk=' }],
        groupId: 'g1',
      },
    ]);
    expect(log).toEqual(['add', 'cache 1', 'clear files', 'wait 180', 'hide', 'clear files']);
    expect(controller.strokes).toEqual([]);
    expect(controller.open).toBe(false);
    expect(controller.saving).toBe(false);
  });

  it('saves an empty idea from an empty page', async () => {
    const { controller, saved, log } = setup({ group: null });
    await controller.refreshGroup();
    await controller.save();
    expect(saved).toEqual([{ content: '{"text":"","strokes":[]}', uploads: [], groupId: null }]);
    expect(log).toContain('hide');
  });

  it('finishes a voice note still recording and saves it with the note', async () => {
    const { controller, saved } = setup();
    await controller.recorder.start();
    expect(controller.recording.isRecording).toBe(true);
    await controller.save();
    expect(saved).toHaveLength(1);
    expect(saved[0].uploads.map((u) => [u.filename, u.mimeType])).toEqual([['recording-2026-01-01T00-00-00-000Z.m4a', 'audio/mp4']]);
    expect(controller.recording.isRecording).toBe(false);
  });

  it('keeps the page as it is when the save fails', async () => {
    const { controller, log, editor } = setup({ failSave: true });
    editor.text = 'keep me';
    await controller.save();
    expect(console.error).toHaveBeenCalledWith('Failed to save idea:', expect.any(Error));
    expect(editor.text).toBe('keep me');
    expect(controller.open).toBe(true);
    expect(log).not.toContain('hide');
    expect(controller.saving).toBe(false);
  });

  it('ignores Enter while a save is running', async () => {
    const { controller, saved } = setup();
    await Promise.all([controller.save(), controller.save()]);
    expect(saved).toHaveLength(1);
  });
});

describe('closing', () => {
  it('cancels a running voice note without keeping it', async () => {
    const { controller, pending, saved } = setup();
    await controller.recorder.start();
    await controller.close();
    await new Promise((r) => setTimeout(r, 0));
    expect(pending()).toEqual([]);
    expect(saved).toEqual([]);
    expect(controller.recording).toEqual({ isRecording: false, duration: 0, error: null });
  });

  it('restores the size before hiding when expanded, and resets the pen', async () => {
    const { controller, log } = setup();
    controller.expanded = true;
    controller.savedSize = { width: 600, height: 300 };
    controller.color = '#ff0000';
    controller.brushSize = 20;
    controller.eraser = true;
    await controller.close();
    expect(log).toEqual(['wait 180', 'size 600x300', 'center', 'hide', 'clear files']);
    expect([controller.expanded, controller.savedSize, controller.color, controller.brushSize, controller.eraser]).toEqual([
      false,
      null,
      '#f4f4f5',
      4,
      false,
    ]);
  });

  it('runs once while closed', async () => {
    const { controller, log } = setup();
    await controller.close();
    await controller.close();
    expect(log.filter((l) => l === 'hide')).toHaveLength(1);
  });
});

describe('Fullscreen', () => {
  it('grows the window by half and back, centring it each time, and leaves no scale on the content', async () => {
    const { controller, log, animations } = setup();
    await controller.expand();
    expect([controller.expanded, controller.savedSize, controller.expanding]).toEqual([true, { width: 600, height: 300 }, false]);
    await controller.restore();
    expect(log).toEqual(['size 900x450', 'center', 'size 600x300', 'center']);
    expect(animations.filter((a) => a.transform).map((a) => a.transform)).toEqual(['scale(1)', 'scale(0.6666666666666666)']);
    // Whatever an animation ended on is dropped again: the next capture shows the page at its own size.
    expect(animations.every((a) => a.cancelled)).toBe(true);
    expect([controller.expanded, controller.savedSize]).toEqual([false, null]);
  });
});

describe('Escape', () => {
  it('leaves drawing mode first, then restores the size, then closes', async () => {
    const { controller, log } = setup();
    await controller.expand();
    controller.drawing = true;
    await controller.escape();
    expect([controller.drawing, controller.open, controller.expanded]).toEqual([false, true, true]);
    await controller.escape();
    expect([controller.open, controller.expanded]).toEqual([true, false]);
    await controller.escape();
    expect(controller.open).toBe(false);
    expect(log).toEqual(['size 900x450', 'center', 'size 600x300', 'center', 'wait 180', 'hide', 'clear files']);
  });
});
