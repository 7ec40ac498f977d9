import { addEventHandler, invoke, removeEventHandler, type EventCallback } from './transport';

export type { EventCallback } from './transport';
export type UnlistenFn = () => void;

/**
 * Registers a handler for a named event. The host admits the listener first; the answer is the function
 * that stops it. Delivery stops locally at once, and the host is told afterwards.
 */
export async function listen<T>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const id = await invoke<number>('plugin:event|listen', { event });
  addEventHandler(event, id, handler as EventCallback<unknown>);
  return () => {
    if (!removeEventHandler(event, id)) return;
    // Events reach every window anyway; a failed unregistration only leaves a record on the host side.
    invoke('plugin:event|unlisten', { event, id }).catch(() => {});
  };
}
