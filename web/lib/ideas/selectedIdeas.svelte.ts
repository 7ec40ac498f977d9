// Deleting and moving the selected ideas. A finished action ends the selection; a failed one leaves it
// as it was, with one console line.
import type { ConfirmRequest } from '$lib/utils/confirmation.svelte';
import type { IdeaSelection } from './selection.svelte';

export interface SelectedIdeasStores {
  removeMany(ids: string[]): Promise<unknown>;
  updateManyGroups(ids: string[], groupId: string | null): Promise<unknown>;
  addGroup(name: string): Promise<{ id: string }>;
}

export class SelectedIdeas {
  /** A move is running; the move dialog shows it busy. */
  moving = $state(false);

  constructor(
    private readonly selection: IdeaSelection,
    private readonly stores: SelectedIdeasStores,
    private readonly confirm: (request: ConfirmRequest) => Promise<boolean>,
  ) {}

  async delete(): Promise<void> {
    const ids = [...this.selection.selected];
    if (ids.length === 0) return;
    this.selection.menuOpen = false;
    const confirmed = await this.confirm({
      title: `Delete ${ids.length} ${ids.length === 1 ? 'idea' : 'ideas'}?`,
      message: "This can't be undone.",
      confirmLabel: 'Delete',
    });
    if (!confirmed) return;
    try {
      await this.stores.removeMany(ids);
      this.selection.end();
    } catch (error) {
      console.error('Failed to delete selected ideas:', error);
    }
  }

  move(groupId: string | null): Promise<void> {
    return this.moveWith('Failed to move selected ideas:', async () => groupId);
  }

  createGroupAndMove(name: string): Promise<void> {
    return this.moveWith('Failed to create group and move selected ideas:', async () => (await this.stores.addGroup(name)).id);
  }

  private async moveWith(failure: string, target: () => Promise<string | null>): Promise<void> {
    const ids = [...this.selection.selected];
    if (ids.length === 0) return;
    this.moving = true;
    try {
      await this.stores.updateManyGroups(ids, await target());
      this.selection.moveOpen = false;
      this.selection.end();
    } catch (error) {
      console.error(failure, error);
    } finally {
      this.moving = false;
    }
  }
}
