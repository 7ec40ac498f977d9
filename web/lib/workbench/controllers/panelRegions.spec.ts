// The explorer and the editor tabs over a stand-in of the Workbench commands.
import { describe, expect, it, vi } from 'vitest';
import { openDialog } from '$lib/bridge/plugins';
import { defaultUiState } from '../records';
import type { Workbench, WorkbenchFileUpdatedEvent, WorkspaceFileNode } from '../types';
import { isDirty } from './editorTabs.svelte';
import { WorkbenchPanelState, type WorkbenchApi } from './panel.svelte';

vi.mock('$lib/bridge/plugins', () => ({ openDialog: vi.fn() }));

const file = (path: string): WorkspaceFileNode => ({ name: path.split('/').pop()!, path, nodeType: 'file', children: null });
const dir = (path: string, children: WorkspaceFileNode[]): WorkspaceFileNode => ({ name: path.split('/').pop()!, path, nodeType: 'directory', children });
const tree = [dir('src', [dir('src/lib', [file('src/lib/a.ts')]), file('src/main.ts')]), file('README.md')];

function setup(record: Partial<Workbench> = {}, disk: Record<string, string> = { 'README.md': 'hello\n', 'src/main.ts': 'main\n' }) {
  const workbench: Workbench = {
    id: 'w',
    idea_id: 'i',
    title: 'repo',
    workspace: { provider: 'local-folder', locator: { path: '/home/u/repo' } },
    workspace_key: '/home/u/repo',
    ui_state: defaultUiState(),
    created_at: 't',
    updated_at: 't',
    missing: false,
    ...record,
  };
  const files = { ...disk };
  let handler: ((event: WorkbenchFileUpdatedEvent) => void) | undefined;
  const api = {
    getWorkbench: vi.fn(async () => workbench),
    updateWorkbenchUiState: vi.fn(async () => workbench),
    listFiles: vi.fn(async () => tree),
    // A file's version is its text; one holding NUL is not text.
    openFile: vi.fn(async (_: string, path: string) => {
      if (!(path in files)) throw `Failed to read /home/u/repo/${path}: No such file or directory`;
      return { text: files[path], isText: !files[path].includes('\0'), version: `v:${files[path]}` };
    }),
    saveFile: vi.fn(async (_: string, path: string, contents: string, expected: string | null) => {
      const now = path in files ? `v:${files[path]}` : null;
      if (expected !== null && expected !== now) return { saved: false, version: now };
      files[path] = contents;
      return { saved: true, version: `v:${contents}` };
    }),
    relinkWorkbench: vi.fn(async (_: string, path: string) => ({ ...workbench, workspace: { provider: 'local-folder', locator: { path } }, workspace_key: path })),
    listenWorkbenchEvents: vi.fn(async (handlers: { file?: typeof handler }) => {
      handler = handlers.file;
      return () => {};
    }),
  } as unknown as WorkbenchApi;
  const panel = new WorkbenchPanelState('w', api, 0);
  const emit = (relativePath: string, source: string, workbenchId = 'w') => handler?.({ workbenchId, workspacePath: '/home/u/repo', relativePath, source });
  return { panel, api, files, emit };
}

describe('the explorer', () => {
  it.each([
    ['no linked folder', { workspace: { provider: 'local-folder', locator: { path: '' } } }, 'unlinked', 'Link a folder to see its files.'],
    ['a missing folder', { missing: true }, 'missing', 'Linked folder is missing: /home/u/repo'],
  ])('never lists the files of %s, and says why', async (_, record, status, message) => {
    const { panel, api } = setup(record as Partial<Workbench>);
    await panel.load();
    await panel.explorer.refresh();
    expect(api.listFiles).not.toHaveBeenCalled();
    expect(panel.explorer.status).toBe(status);
    expect(panel.explorer.message).toBe(message);
  });

  it('shows the rows of open folders only, and a failed listing as its error', async () => {
    const { panel, api } = setup();
    await panel.load();
    await panel.explorer.refresh();
    expect(panel.explorer.rows.map((r) => r.node.path)).toEqual(['src', 'README.md']);
    panel.explorer.reveal('src/lib/a.ts');
    expect(panel.explorer.rows.map((r) => [r.node.path, r.depth])).toEqual([
      ['src', 0],
      ['src/lib', 1],
      ['src/lib/a.ts', 2],
      ['src/main.ts', 1],
      ['README.md', 0],
    ]);
    vi.mocked(api.listFiles).mockRejectedValueOnce('Failed to read /home/u/repo: Permission denied');
    await panel.explorer.refresh();
    expect(panel.explorer.status).toBe('failed');
    expect(panel.explorer.message).toBe('Failed to read /home/u/repo: Permission denied');
  });
});

describe('the editor tabs', () => {
  it('opens files as tabs in the remembered state, saves the edited text and closes to the neighbour', async () => {
    const { panel, api, files } = setup();
    await panel.load();
    await panel.editor.open('README.md');
    await panel.editor.open('src/main.ts');
    expect(panel.uiState.state.openTabs).toEqual(['README.md', 'src/main.ts']);
    expect(panel.uiState.state.activePath).toBe('src/main.ts');
    panel.editor.edit('src/main.ts', 'main edited\n');
    expect(isDirty(panel.editor.files['src/main.ts'])).toBe(true);
    const revision = panel.folderRevision;
    expect(await panel.editor.save('src/main.ts')).toBe(true);
    expect(files['src/main.ts']).toBe('main edited\n');
    expect(vi.mocked(api.saveFile).mock.calls[0]).toEqual(['w', 'src/main.ts', 'main edited\n', 'v:main\n']);
    expect(isDirty(panel.editor.files['src/main.ts'])).toBe(false);
    expect(panel.folderRevision).toBe(revision + 1);
    panel.editor.close('src/main.ts');
    expect(panel.uiState.state).toMatchObject({ openTabs: ['README.md'], activePath: 'README.md' });
  });

  it('asks before closing a tab with unsaved edits: Cancel keeps the tab and its edits, confirming discards them', async () => {
    const { panel, api, files } = setup();
    await panel.load();
    await panel.editor.open('README.md');
    await panel.editor.open('src/main.ts');
    panel.editor.edit('src/main.ts', 'unsaved\n');
    panel.editor.close('src/main.ts');
    expect(panel.editor.pendingClose).toBe('src/main.ts');
    expect(panel.uiState.state).toMatchObject({ openTabs: ['README.md', 'src/main.ts'], activePath: 'src/main.ts' });

    panel.editor.cancelClose();
    expect(panel.editor.pendingClose).toBeNull();
    expect(panel.uiState.state.openTabs).toEqual(['README.md', 'src/main.ts']);
    expect(panel.editor.files['src/main.ts'].draft).toBe('unsaved\n');

    panel.editor.close('src/main.ts');
    panel.editor.confirmClose();
    expect(panel.editor.pendingClose).toBeNull();
    expect(panel.uiState.state).toMatchObject({ openTabs: ['README.md'], activePath: 'README.md' });
    expect(panel.editor.files['src/main.ts']).toBeUndefined();
    expect(api.saveFile).not.toHaveBeenCalled();
    expect(files['src/main.ts']).toBe('main\n');

    // Opened again, the file shows what is on disk, and without edits its tab closes at once.
    await panel.editor.open('src/main.ts');
    expect(panel.editor.files['src/main.ts'].draft).toBe('main\n');
    panel.editor.close('src/main.ts');
    expect(panel.editor.pendingClose).toBeNull();
    expect(panel.uiState.state.openTabs).toEqual(['README.md']);
  });

  it('restores the remembered tabs and reads only the active file', async () => {
    const { panel, api } = setup({ ui_state: { ...defaultUiState(), openTabs: ['README.md', 'src/main.ts'], activePath: 'src/main.ts' } });
    await panel.load();
    await panel.editor.restore();
    expect(panel.editor.active?.draft).toBe('main\n');
    expect(vi.mocked(api.openFile).mock.calls.map((c) => c[1])).toEqual(['src/main.ts']);
  });

  it('reads a file changed on disk again unless it has unsaved edits, which it keeps and marks', async () => {
    const { panel, files, emit } = setup();
    await panel.load();
    await panel.connect();
    await panel.editor.open('README.md');
    files['README.md'] = 'from the run\n';
    emit('./README.md', 'agent-run');
    await vi.waitFor(() => expect(panel.editor.files['README.md'].draft).toBe('from the run\n'));

    panel.editor.edit('README.md', 'mine\n');
    files['README.md'] = 'again\n';
    emit('README.md', 'agent-run');
    await vi.waitFor(() => expect(panel.editor.files['README.md'].changedOnDisk).toBe(true));
    expect(panel.editor.files['README.md'].draft).toBe('mine\n');
    await panel.editor.revert('README.md');
    expect(panel.editor.files['README.md']).toMatchObject({ draft: 'again\n', saved: 'again\n', changedOnDisk: false });
  });

  it('shows a failed save as its error and keeps the edits', async () => {
    const { panel, api } = setup();
    await panel.load();
    await panel.editor.open('README.md');
    panel.editor.edit('README.md', 'new\n');
    vi.mocked(api.saveFile).mockRejectedValueOnce('Failed to write /home/u/repo/README.md: Permission denied');
    expect(await panel.editor.save('README.md')).toBe(false);
    expect(panel.editor.files['README.md']).toMatchObject({ draft: 'new\n', error: 'Failed to write /home/u/repo/README.md: Permission denied' });
    expect(isDirty(panel.editor.files['README.md'])).toBe(true);
  });
});

describe('the editor and the disk', () => {
  it('keeps a CRLF file clean and saves an edit with its line ends; a file that is not text is never written', async () => {
    const { panel, api, files } = setup({}, { 'crlf.txt': 'one\r\ntwo\r\n', 'blob.bin': 'PK\0\0' });
    await panel.load();
    await panel.editor.open('crlf.txt');
    expect(panel.editor.files['crlf.txt'].draft).toBe('one\ntwo\n');
    expect(isDirty(panel.editor.files['crlf.txt'])).toBe(false);
    expect(await panel.editor.save('crlf.txt')).toBe(false);
    expect(api.saveFile).not.toHaveBeenCalled();
    panel.editor.edit('crlf.txt', 'one\ntwo\nthree\n');
    expect(await panel.editor.save('crlf.txt')).toBe(true);
    expect(files['crlf.txt']).toBe('one\r\ntwo\r\nthree\r\n');
    expect(isDirty(panel.editor.files['crlf.txt'])).toBe(false);

    await panel.editor.open('blob.bin');
    panel.editor.edit('blob.bin', 'typed');
    expect(panel.editor.files['blob.bin']).toMatchObject({ readOnly: true, draft: 'PK\0\0' });
    expect(panel.editor.hasUnsavedEdits).toBe(false);
    expect(await panel.editor.save('blob.bin')).toBe(false);
    expect(api.saveFile).toHaveBeenCalledTimes(1);
  });

  it('reads a clean tab again when the folder changes, when its tab shows, and on a file event of the same folder', async () => {
    const { panel, files, emit } = setup();
    await panel.load();
    await panel.connect();
    await panel.editor.open('README.md');
    await panel.editor.open('src/main.ts');
    files['src/main.ts'] = 'main after a branch switch\n';
    panel.refreshFolder();
    await vi.waitFor(() => expect(panel.editor.files['src/main.ts'].draft).toBe('main after a branch switch\n'));
    files['README.md'] = 'hello from another program\n';
    await panel.editor.activate('README.md');
    expect(panel.editor.active?.draft).toBe('hello from another program\n');
    // Saved from another Workbench that links the same folder.
    files['README.md'] = 'hello from the other panel\n';
    emit('README.md', 'manual-save', 'other');
    await vi.waitFor(() => expect(panel.editor.active?.draft).toBe('hello from the other panel\n'));
    expect(panel.editor.hasUnsavedEdits).toBe(false);
  });

  it('drops a read that began before a save and answers after it', async () => {
    const { panel, api } = setup();
    await panel.load();
    await panel.editor.open('README.md');
    let answer!: (read: { text: string; isText: boolean; version: string }) => void;
    vi.mocked(api.openFile).mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const late = panel.editor.followDisk();
    panel.editor.edit('README.md', 'saved\n');
    expect(await panel.editor.save('README.md')).toBe(true);
    answer({ text: 'hello\n', isText: true, version: 'v:hello\n' });
    await late;
    await vi.waitFor(() => expect(panel.editor.active?.loading).toBe(false));
    expect(panel.editor.active).toMatchObject({ draft: 'saved\n', saved: 'saved\n', version: 'v:saved\n' });
  });

  it('keeps unsaved edits over a changed file, and asks before the save replaces it', async () => {
    const { panel, api, files } = setup();
    await panel.load();
    await panel.editor.open('README.md');
    panel.editor.edit('README.md', 'mine\n');
    files['README.md'] = 'theirs\n';
    await panel.editor.followDisk();
    expect(panel.editor.active).toMatchObject({ draft: 'mine\n', changedOnDisk: true });

    expect(await panel.editor.save('README.md')).toBe(false);
    expect(panel.editor.pendingReplace).toBe('README.md');
    expect(files['README.md']).toBe('theirs\n');
    panel.editor.cancelReplace();
    expect(panel.editor.pendingReplace).toBeNull();
    expect(isDirty(panel.editor.active!)).toBe(true);

    // Changed again after the question was asked: replacing still writes the edits.
    expect(await panel.editor.save('README.md')).toBe(false);
    files['README.md'] = 'theirs, again\n';
    expect(await panel.editor.confirmReplace()).toBe(true);
    expect(vi.mocked(api.saveFile).mock.lastCall).toEqual(['w', 'README.md', 'mine\n', null]);
    expect(files['README.md']).toBe('mine\n');
    expect(panel.editor.active).toMatchObject({ saved: 'mine\n', changedOnDisk: false });
    expect(isDirty(panel.editor.active!)).toBe(false);
  });
});

describe('linking another folder', () => {
  it("closes the old folder's files and forgets its open folders", async () => {
    const { panel, api } = setup({ ui_state: { ...defaultUiState(), openTabs: ['README.md'], activePath: 'README.md' } });
    await panel.load();
    await panel.editor.restore();
    await panel.explorer.refresh();
    panel.explorer.toggle('src');
    panel.setWorkbench({ ...(await api.getWorkbench('w')), workspace: { provider: 'local-folder', locator: { path: '/home/u/other' } }, workspace_key: '/home/u/other' });
    expect(panel.uiState.state).toMatchObject({ openTabs: [], activePath: null });
    expect(panel.editor.files).toEqual({});
    expect(panel.explorer.expanded).toEqual({});
  });

  it('asks before discarding unsaved edits: Cancel keeps the folder, tabs and edits; Discard links', async () => {
    const { panel, api } = setup({ ui_state: { ...defaultUiState(), openTabs: ['README.md'], activePath: 'README.md' } });
    await panel.load();
    await panel.editor.restore();
    vi.mocked(openDialog).mockResolvedValue('/home/u/other');

    // Without edits, the picked folder is linked at once.
    expect(await panel.linkFolder()).toBe(true);
    expect(panel.folder).toBe('/home/u/other');
    await panel.editor.open('README.md');
    panel.editor.edit('README.md', 'unsaved\n');

    vi.mocked(openDialog).mockResolvedValue('/home/u/third');
    expect(await panel.linkFolder()).toBe(false);
    expect(panel.pendingLink).toBe('/home/u/third');
    panel.cancelLink();
    expect(panel.pendingLink).toBeNull();
    expect(api.relinkWorkbench).toHaveBeenCalledTimes(1);
    expect(panel.folder).toBe('/home/u/other');
    expect(panel.uiState.state.openTabs).toEqual(['README.md']);
    expect(panel.editor.files['README.md'].draft).toBe('unsaved\n');

    // The same folder again changes nothing, so it is not asked about.
    vi.mocked(openDialog).mockResolvedValue('/home/u/other');
    expect(await panel.linkFolder()).toBe(true);
    expect(panel.pendingLink).toBeNull();
    expect(panel.editor.files['README.md'].draft).toBe('unsaved\n');

    vi.mocked(openDialog).mockResolvedValue('/home/u/third');
    await panel.linkFolder();
    expect(await panel.confirmLink()).toBe(true);
    expect(panel.folder).toBe('/home/u/third');
    expect(panel.uiState.state.openTabs).toEqual([]);
    expect(panel.editor.files).toEqual({});
  });

  it("hands every record a command answered to the canvas's copy: loaded, relinked, stored", async () => {
    const { panel, api } = setup();
    const copies: string[] = [];
    panel.onRecord((workbench) => copies.push(workbench.workspace.locator.path));
    await panel.load();
    vi.mocked(openDialog).mockResolvedValue('/home/u/other');
    await panel.linkFolder();
    vi.mocked(api.updateWorkbenchUiState).mockImplementation(async (_, uiState) => ({ ...(await api.getWorkbench('w')), ui_state: uiState, workspace: { provider: 'local-folder', locator: { path: '/home/u/other' } } }));
    panel.uiState.update({ sidebarView: 'explorer' });
    await panel.uiState.flush();
    expect(copies).toEqual(['/home/u/repo', '/home/u/other', '/home/u/other']);
  });
});
