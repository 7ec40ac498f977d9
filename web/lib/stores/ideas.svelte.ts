// The window's list of ideas, kept in step with what the idea commands answer. The list is read as cards
// (the part of each idea its card, the search and the sort read), a page at a time; an idea is read whole
// when it is opened or changed from its card, and stays whole in the list while it does not change.
import * as api from '$lib/api/commands';
import { isWholeIdea, type AttachmentUpload, type Idea, type IdeaCard } from '$lib/api/types';
import { captureAnalyticsEvent } from '$lib/diagnostics/analytics';
import { convertContentToSpace } from '$lib/ideas/content';
import { summarizeInSlices } from '$lib/ideas/ideaSummary';

/** The first page fills the first screen of cards; the rest comes in larger pages. */
export const FIRST_PAGE = 60;
export const PAGE = 4000;

/** The same idea in the same state: an earlier record of it (a whole one above all) can stand for `card`. */
function sameState(before: IdeaCard, card: IdeaCard): boolean {
  return before.updated_at === card.updated_at && before.group_id === card.group_id && before.created_at === card.created_at;
}

class IdeasStore {
  current = $state.raw<IdeaCard[]>([]);
  /** How far the first load has read: nothing yet, its first page, or everything (or it failed). */
  firstLoad = $state<'none' | 'some' | 'all'>('none');
  /** The last failure of a conversion into a canvas, as text. */
  error = $state<string | null>(null);

  private generation = 0;
  private reading: Promise<void> | null = null;
  // What changed here while a load reads its pages, which the pages may not show yet.
  private changed = new Map<string, IdeaCard>();
  private gone = new Set<string>();

  /** Puts an idea first unless it is listed already (the event and the answer of `add` both bring it). */
  putFirst(idea: IdeaCard): void {
    if (this.current.some((listed) => listed.id === idea.id)) return;
    this.changed.set(idea.id, idea);
    this.current = [idea, ...this.current];
  }

  private replace(idea: IdeaCard): void {
    this.changed.set(idea.id, idea);
    this.current = this.current.map((listed) => (listed.id === idea.id ? idea : listed));
  }

  private drop(ids: Set<string>): void {
    for (const id of ids) {
      this.gone.add(id);
      this.changed.delete(id);
    }
    this.current = this.current.filter((idea) => !ids.has(idea.id));
  }

  /**
   * Reads every idea, a page at a time. A first load shows the first page as soon as it comes and then
   * more each time what it has read has doubled; a later one changes the list once, when it has read
   * everything. What changes here meanwhile is kept.
   */
  load(): Promise<void> {
    const generation = ++this.generation;
    const reading = this.readAll(generation).finally(() => {
      if (this.reading === reading) this.reading = null;
    });
    this.reading = reading;
    return reading;
  }

  /** Resolves once no load is under way, so that the list holds every idea. */
  async complete(): Promise<void> {
    while (this.reading) await this.reading;
  }

  private async readAll(generation: number): Promise<void> {
    const progressive = this.current.length === 0;
    const stale = () => generation !== this.generation;
    this.changed = new Map();
    this.gone = new Set();
    const before = new Map(this.current.map((idea) => [idea.id, idea]));
    const read: IdeaCard[] = [];
    let shown = 0;
    // The next page is read while this one is summarised.
    const ask = (limit: number, after?: IdeaCard) =>
      api.listIdeaCards(limit, after).then(
        (page) => ({ page, limit }),
        (error: unknown) => ({ error, limit }),
      );
    let next = ask(FIRST_PAGE);
    try {
      for (;;) {
        const answer = await next;
        if (stale()) return;
        if ('error' in answer) throw answer.error;
        const { page, limit } = answer;
        const done = page.length < limit;
        if (!done) next = ask(PAGE, page.at(-1));
        if (!(await summarizeInSlices(page, stale))) return;
        read.push(...page);
        if (done || (progressive && read.length >= 2 * shown)) {
          this.current = this.merged(read, before);
          shown = read.length;
        }
        if (done) break;
        if (this.firstLoad === 'none') this.firstLoad = 'some';
      }
    } catch (error) {
      console.error('Failed to load ideas:', error);
      // A first load keeps what it has read.
      if (progressive && read.length > shown) this.current = this.merged(read, before);
    }
    this.firstLoad = 'all';
  }

  // The cards read so far, under what changed here meanwhile; an earlier record in the same state stays.
  private merged(read: IdeaCard[], before: Map<string, IdeaCard>): IdeaCard[] {
    const listed = new Set<string>();
    const rows: IdeaCard[] = [];
    for (const card of read) {
      if (this.gone.has(card.id)) continue;
      listed.add(card.id);
      const earlier = before.get(card.id);
      rows.push(this.changed.get(card.id) ?? (earlier && sameState(earlier, card) && (isWholeIdea(earlier) || earlier.content === card.content) ? earlier : card));
    }
    const added = [...this.changed.values()].filter((idea) => !listed.has(idea.id));
    return added.length > 0 ? [...added, ...rows] : rows;
  }

  /** The whole record of a listed idea, read when the list holds its card only. */
  async whole(id: string): Promise<Idea> {
    const listed = this.current.find((idea) => idea.id === id);
    if (listed && isWholeIdea(listed)) return listed;
    let idea: Idea;
    try {
      idea = await api.getWholeIdea(id);
    } catch (error) {
      console.error('Failed to read idea:', error);
      throw error;
    }
    const now = this.current.find((listed) => listed.id === id);
    if (now && !isWholeIdea(now) && sameState(now, idea)) this.replace(idea);
    return idea;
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
    for (const idea of changed) this.changed.set(idea.id, idea);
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
    this.drop(new Set([id]));
  }

  async removeMany(ids: string[]): Promise<void> {
    if (ids.length === 0) return;
    try {
      await api.deleteIdeas(ids);
    } catch (error) {
      console.error('Failed to delete ideas:', error);
      throw error;
    }
    this.drop(new Set(ids));
  }

  /** Local only: the ideas of a deleted group become ungrouped. */
  clearGroupAssignments(groupId: string): void {
    this.current = this.current.map((idea) => {
      if (idea.group_id !== groupId) return idea;
      const freed = { ...idea, group_id: null };
      this.changed.set(idea.id, freed);
      return freed;
    });
  }

  async convertToSpace(id: string): Promise<Idea> {
    try {
      if (!this.current.some((listed) => listed.id === id)) throw new Error('Idea not found');
      const idea = await this.whole(id);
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
