import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '$lib/api/callCommand';
import { CAPTURE_FAILED_TEXT } from '$lib/printing/printCanvas';
import { exportFileName } from './names';
import { ShareActions, STILL_UNSAVED_TEXT, type ShareDeps } from './shareActions.svelte';

function harness(overrides: Partial<ShareDeps> = {}) {
  let unsaved = false;
  const deps: ShareDeps = {
    ideaId: () => 'idea-1',
    spaceName: () => 'Plan: Q1/Q2?',
    printHeaderEnabled: () => true,
    hasUnsavedChanges: () => unsaved,
    saveAll: vi.fn(async () => {
      unsaved = false;
      return true;
    }),
    capture: vi.fn(async () => 'data:image/png;base64,QUJD'),
    saveDialog: vi.fn(async () => '/out/plan.vsq'),
    exportCanvas: vi.fn(async () => null),
    saveBase64ToPath: vi.fn(async () => null),
    savePastedFile: vi.fn(async () => '/paste-temp/canvas-capture.png'),
    copyImageToClipboard: vi.fn(async () => null),
    deletePastedFile: vi.fn(async () => null),
    print: vi.fn(async () => {}),
    notice: vi.fn(),
    ...overrides,
  };
  return { actions: new ShareActions(deps), deps, setUnsaved: (value: boolean) => (unsaved = value) };
}

describe('file names', () => {
  it.each([
    ['Plan: Q1/Q2?', 'vsq', 'Plan_ Q1_Q2_.vsq'],
    ['', 'vsq', 'Canvas.vsq'],
    ['a<b>c"d\\e|f*', 'png', 'a_b_c_d_e_f_.png'],
  ] as const)('%s proposes %s', (name, extension, file) => {
    expect(exportFileName(name, extension)).toBe(file);
  });
});

describe('save as canvas file', () => {
  it('saves unsaved changes first, then exports to the chosen path', async () => {
    const { actions, deps, setUnsaved } = harness();
    setUnsaved(true);
    await actions.saveAsVsq();
    expect(deps.saveAll).toHaveBeenCalled();
    expect(deps.saveDialog).toHaveBeenCalledWith({ filters: [{ name: 'Elvora Canvas', extensions: ['vsq'] }], defaultPath: 'Plan_ Q1_Q2_.vsq' });
    expect(deps.exportCanvas).toHaveBeenCalledWith('idea-1', '/out/plan.vsq');
    expect(deps.notice).toHaveBeenCalledWith('success', 'Exported to /out/plan.vsq');
  });

  it('stops with an error when the canvas is still unsaved after saving', async () => {
    const { actions, deps, setUnsaved } = harness({ saveAll: vi.fn(async () => false) });
    setUnsaved(true);
    await actions.saveAsVsq();
    expect(deps.saveDialog).not.toHaveBeenCalled();
    expect(deps.exportCanvas).not.toHaveBeenCalled();
    expect(deps.notice).toHaveBeenCalledWith('error', STILL_UNSAVED_TEXT);
  });

  it('runs one export for two quick clicks, and a cancelled dialog says nothing', async () => {
    let answer!: (path: string | null) => void;
    const { actions, deps } = harness({ saveDialog: vi.fn(() => new Promise<string | null>((resolve) => (answer = resolve))) });
    const first = actions.saveAsVsq();
    expect(actions.busy).toBe(true);
    expect(await actions.saveAsVsq()).toBe(false);
    answer(null);
    await first;
    expect(deps.saveDialog).toHaveBeenCalledTimes(1);
    expect(deps.exportCanvas).not.toHaveBeenCalled();
    expect(deps.notice).not.toHaveBeenCalled();
    expect(actions.busy).toBe(false);
  });

  it("shows the host's own text of a failure", async () => {
    const { actions, deps } = harness({ exportCanvas: vi.fn(async () => Promise.reject(new ApiError('exportCanvas', 'Disk full'))) });
    await actions.saveAsVsq();
    expect(deps.notice).toHaveBeenCalledWith('error', 'Export failed: Disk full');
  });
});

describe('image actions', () => {
  it('saves the capture as a PNG where the user chose', async () => {
    const { actions, deps, setUnsaved } = harness({ saveDialog: vi.fn(async () => '/out/plan.png') });
    setUnsaved(true);
    await actions.saveAsImage();
    expect(deps.saveAll).not.toHaveBeenCalled();
    expect(deps.saveDialog).toHaveBeenCalledWith({ filters: [{ name: 'PNG Image', extensions: ['png'] }], defaultPath: 'Plan_ Q1_Q2_.png' });
    expect(deps.saveBase64ToPath).toHaveBeenCalledWith('data:image/png;base64,QUJD', '/out/plan.png');
    expect(deps.notice).toHaveBeenCalledWith('success', 'Image saved to /out/plan.png');
  });

  it('stops with the capture notice when there is no picture', async () => {
    const { actions, deps } = harness({ capture: vi.fn(async () => null) });
    await actions.copyAsImage();
    await actions.saveAsImage();
    expect(deps.saveDialog).not.toHaveBeenCalled();
    expect(deps.savePastedFile).not.toHaveBeenCalled();
    expect(deps.notice).toHaveBeenNthCalledWith(1, 'error', CAPTURE_FAILED_TEXT);
  });

  it('copies through a stored file that is removed afterwards, also when the copy fails', async () => {
    const { actions, deps } = harness();
    await actions.copyAsImage();
    expect(deps.savePastedFile).toHaveBeenCalledWith('QUJD', 'canvas-capture.png');
    expect(deps.copyImageToClipboard).toHaveBeenCalledWith('/paste-temp/canvas-capture.png');
    expect(deps.deletePastedFile).toHaveBeenCalledWith('/paste-temp/canvas-capture.png');
    expect(deps.notice).toHaveBeenCalledWith('success', 'Copied canvas to clipboard. Paste anywhere to use it.');

    const failing = harness({ copyImageToClipboard: vi.fn(async () => Promise.reject(new ApiError('copyImageToClipboard', 'No display'))) });
    await failing.actions.copyAsImage();
    expect(failing.deps.deletePastedFile).toHaveBeenCalledWith('/paste-temp/canvas-capture.png');
    expect(failing.deps.notice).toHaveBeenCalledWith('error', 'Copy failed: No display');
  });

  it('prints with the canvas name, the header setting and the same capture', async () => {
    const { actions, deps } = harness();
    await actions.print();
    const options = (deps.print as ReturnType<typeof vi.fn>).mock.calls[0][0];
    expect(options).toMatchObject({ spaceName: 'Plan: Q1/Q2?', printHeaderEnabled: true });
    expect(await options.captureCanvasAsPngDataUrl()).toBe('data:image/png;base64,QUJD');
  });
});
