// The window's list of ideas, kept in step with what the idea commands answer.
import * as api from '$lib/api/commands';
import type { AttachmentUpload, Idea } from '$lib/api/types';
import { captureAnalyticsEvent } from '$lib/diagnostics/analytics';
import { convertContentToSpace } from '$lib/ideas/content';

class IdeasStore {
  current = $state<Idea[]>([]);
  /** The last failure of a conversion into a canvas, as text. */
  error = $state<string | null>(null);

  /** Puts an idea first unless it is listed already (the event and the answer of `add` both bring it). */
  putFirst(idea: Idea): void {
    if (this.current.some((listed) => listed.id === idea.id)) return;
    this.current = [idea, ...this.current];
  }

  private replace(idea: Idea): void {
    this.current = this.current.map((listed) => (listed.id === idea.id ? idea : listed));
  }

  async load(): Promise<void> {
    try {
      this.current = await api.getAllIdeas();
    } catch (error) {
      console.error('Failed to load ideas:', error);
    }
  }

  async add(content: string, uploads: AttachmentUpload[] = [], groupId: string | null = null): Promise<Idea> {
    let idea: Idea;
    try {
      idea = await api.createIdea({ content, attachments: uploads, groupId });
    } catch (error) {
      console.error('Failed to create idea:', error);
      throw error;
    }
    this.putFirst(idea);
    captureAnalyticsEvent('idea_created', {
      has_attachments: uploads.length > 0,
      attachment_count: uploads.length,
      in_group: groupId !== null,
    });
    return idea;
  }

  async updateIdea(id: string, content: string): Promise<Idea> {
    return this.updated('Failed to update idea:', api.updateIdea(id, content));
  }

  async updateGroup(id: string, groupId: string | null): Promise<Idea> {
    return this.updated('Failed to update idea group:', api.updateIdeaGroup(id, groupId));
  }

  async updateManyGroups(ids: string[], groupId: string | null): Promise<Idea[]> {
    if (ids.length === 0) return [];
    let changed: Idea[];
    try {
      changed = await api.updateIdeasGroup(ids, groupId);
    } catch (error) {
      console.error('Failed to update idea groups:', error);
      throw error;
    }
    const byId = new Map(changed.map((idea) => [idea.id, idea]));
    this.current = this.current.map((listed) => byId.get(listed.id) ?? listed);
    return changed;
  }

  async remove(id: string): Promise<void> {
    try {
      await api.deleteIdea(id);
    } catch (error) {
      console.error('Failed to delete idea:', error);
      throw error;
    }
    this.current = this.current.filter((idea) => idea.id !== id);
  }

  async removeMany(ids: string[]): Promise<void> {
    if (ids.length === 0) return;
    try {
      await api.deleteIdeas(ids);
    } catch (error) {
      console.error('Failed to delete ideas:', error);
      throw error;
    }
    const gone = new Set(ids);
    this.current = this.current.filter((idea) => !gone.has(idea.id));
  }

  /** Local only: the ideas of a deleted group become ungrouped. */
  clearGroupAssignments(groupId: string): void {
    this.current = this.current.map((idea) => (idea.group_id === groupId ? { ...idea, group_id: null } : idea));
  }

  async convertToSpace(id: string): Promise<Idea> {
    try {
      const idea = this.current.find((listed) => listed.id === id);
      if (!idea) throw new Error('Idea not found');
      const stored = await api.updateIdea(id, convertContentToSpace(idea.content));
      this.replace(stored);
      return stored;
    } catch (error) {
      console.error('Failed to convert to Space:', error);
      this.error = error instanceof Error && error.message ? error.message : 'Failed to convert to Space';
      throw error;
    }
  }

  private async updated(failure: string, call: Promise<Idea>): Promise<Idea> {
    let idea: Idea;
    try {
      idea = await call;
    } catch (error) {
      console.error(failure, error);
      throw error;
    }
    this.replace(idea);
    return idea;
  }
}

export const ideas = new IdeasStore();

// Ideas saved elsewhere (the capture window above all) arrive by event.
let stopListening: (() => void) | null = null;

function listenForNewIdeas(): void {
  stopListening?.();
  stopListening = null;
  api.onIdeaCreated((idea) => ideas.putFirst(idea)).then(
    (stop) => {
      stopListening = stop;
    },
    (error: unknown) => console.error('Failed to listen for new ideas:', error),
  );
}

listenForNewIdeas();
import.meta.hot?.dispose(() => stopListening?.());
