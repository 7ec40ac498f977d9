// The open canvas's Workbench records and the Workbench views mounted in its elements. Records are loaded
// once when the canvas mounts and kept as elements are copied, reset or saved.
import { getWorkbenches } from '$lib/workbench/api';
import { workbenchViewHost } from './resourceHooks';
import type { Workbench } from '$lib/workbench/types';

export class WorkbenchCache {
  /** By Workbench id; the document reads it when it brings elements up to date and when it serialises. */
  readonly records = new Map<string, Workbench>();
  /** The destroyer of the view mounted in each element. */
  readonly mountedViews = new Map<HTMLElement, () => void>();

  async load(ideaId: string): Promise<void> {
    try {
      const list = await getWorkbenches(ideaId);
      for (const record of list ?? []) this.records.set(record.id, record);
    } catch (error) {
      console.error('Failed to load workbenches:', error);
    }
  }

  record(id: string): Workbench | undefined {
    return this.records.get(id);
  }

  remember(record: Workbench): void {
    this.records.set(record.id, record);
  }

  /** The Workbenches whose views are mounted. */
  mountedIds(): string[] {
    return [...this.mountedViews.keys()].map((element) => element.dataset.structureId ?? '').filter((id) => id !== '');
  }

  /** The mounted Workbenches whose elements some of these markups (the steps of an undo or redo) lack. */
  removedBy(markups: readonly string[]): string[] {
    return this.mountedIds().filter((id) => markups.some((markup) => !markup.includes(`data-structure-id="${id}"`)));
  }

  /** Destroys the view mounted in an element that goes away. */
  unmountView(element: HTMLElement): void {
    this.mountedViews.get(element)?.();
    this.mountedViews.delete(element);
  }

  /**
   * Keeps the mounted views aside while the surface's markup is replaced by an undo or redo; the
   * elements restored after it take them back when they are brought up to date.
   */
  parkAll(): void {
    const host = workbenchViewHost();
    for (const [element, destroyView] of this.mountedViews) {
      if (!host?.park?.(element)) destroyView();
    }
    this.mountedViews.clear();
  }

  /** Destroys the parked views that no restored element took back. */
  dropParked(): void {
    workbenchViewHost()?.dropParked?.();
  }

  /** Destroys every mounted view (the surface is replaced, or the canvas goes away). */
  unmountAll(): void {
    for (const destroyView of this.mountedViews.values()) destroyView();
    this.mountedViews.clear();
  }
}
