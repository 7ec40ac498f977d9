// The editor's controller with a recorder on stand-in media: a voice note is never left recording once
// the editor stops editing.
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import type { Attachment, Idea } from '$lib/api/types';
import { createAudioRecorder, type RecorderEnvironment } from '$lib/recording/audioRecorder';
import { FakeMediaRecorder, fakeDevices, type FakeDevices } from '../../../tests/fakeMedia';
import { IdeaEditorController, type SaveDetail } from './ideaEditor.svelte';

let devices: FakeDevices;

function setup() {
  devices = fakeDevices();
  const env: RecorderEnvironment = {
    mediaDevices: () => devices as never,
    mediaRecorder: () => FakeMediaRecorder as never,
    now: () => new Date(Date.UTC(2026, 0, 1)),
  };
  const stored: string[] = [];
  const saves: SaveDetail[] = [];
  const host = {
    idea: { id: 'i1', content: '{"text":"note","strokes":[]}', group_id: null, created_at: '', updated_at: '', attachments: [] } as Idea,
    onSave: async (detail: SaveDetail) => void saves.push(detail),
  };
  const controller = new IdeaEditorController(host, {
    addAttachment: async (_id, _data, filename, fileType): Promise<Attachment> => {
      stored.push(`${filename} ${fileType}`);
      return { id: filename, file_path: `/data/${filename}`, file_type: fileType, created_at: '' };
    },
    getFileMetadata: async () => ({ name: '', size: 0, mediaType: '' }),
    updateGroup: async () => null,
    assetUrl: (path) => path,
    openExternal: async () => null,
    makeRecorder: (onState, onComplete) => createAudioRecorder(onState, onComplete, env),
  });
  const editor = document.createElement('div');
  editor.innerHTML = '<div class="editor-line">note</div>';
  document.body.replaceChildren(editor);
  controller.elements.editor = editor;
  controller.editMode = true;
  return { controller, stored, saves, host };
}

const micLive = () => devices.streams.some((stream) => stream.tracks.some((track) => !track.stopped));

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => {});
  FakeMediaRecorder.instances = [];
});
afterEach(() => vi.restoreAllMocks());

it('Save while a voice note records stops it and stores it with the note', async () => {
  const { controller, stored, saves, host } = setup();
  await controller.recorder.start();
  expect(controller.recording.isRecording).toBe(true);
  await controller.save();
  expect(stored).toEqual(['recording-2026-01-01T00-00-00-000Z.m4a audio']);
  expect(saves).toHaveLength(1);
  expect(host.idea.attachments.map((a) => a.file_type)).toEqual(['audio']);
  expect([controller.editMode, controller.recording.isRecording, micLive()]).toEqual([false, false, false]);
});

it('Save while the stop button is still finishing waits for that voice note', async () => {
  const { controller, stored } = setup();
  await controller.recorder.start();
  controller.stopRecording();
  await controller.save();
  expect(stored).toEqual(['recording-2026-01-01T00-00-00-000Z.m4a audio']);
});

it('Cancel while a voice note records drops it and frees the microphone', async () => {
  const { controller, stored, saves } = setup();
  await controller.recorder.start();
  controller.cancel();
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect([controller.editMode, controller.recording.isRecording, micLive()]).toEqual([false, false, false]);
  expect(controller.queue.current).toEqual([]);
  expect([stored, saves]).toEqual([[], []]);
});

it('a voice note that cannot be kept stops the save, with its error on show', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const { controller, saves } = setup();
  await controller.recorder.start();
  FakeMediaRecorder.instances[0].lastSlice = null;
  await controller.save();
  expect(saves).toEqual([]);
  expect([controller.editMode, controller.saving, controller.recording.error]).toEqual([true, false, 'No audio recorded']);
});
