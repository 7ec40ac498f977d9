// The window's list of groups in their order.
import * as api from '$lib/api/commands';
import type { Group } from '$lib/api/types';
import { ideas } from './ideas.svelte';

class GroupsStore {
  current = $state<Group[]>([]);

  async load(): Promise<void> {
    try {
      this.current = await api.getAllGroups();
    } catch (error) {
      console.error('Failed to load groups:', error);
    }
  }

  async add(name: string): Promise<Group> {
    let group: Group;
    try {
      group = await api.createGroup(name);
    } catch (error) {
      console.error('Failed to create group:', error);
      throw error;
    }
    await this.load();
    return group;
  }

  async remove(id: string): Promise<void> {
    try {
      await api.deleteGroup(id);
    } catch (error) {
      console.error('Failed to delete group:', error);
      throw error;
    }
    this.current = this.current.filter((group) => group.id !== id);
    ideas.clearGroupAssignments(id);
  }

  /** Shows the new order at once; a refused order brings back the stored one. */
  async reorder(ids: string[]): Promise<void> {
    const byId = new Map(this.current.map((group) => [group.id, group]));
    this.current = ids.flatMap((id, index) => {
      const group = byId.get(id);
      return group ? [{ ...group, order_index: index }] : [];
    });
    try {
      await api.reorderGroups(ids);
    } catch (error) {
      console.error('Failed to reorder groups:', error);
      await this.load();
      throw error;
    }
  }
}

export const groups = new GroupsStore();
