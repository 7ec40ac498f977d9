import { addChannelHandler, removeChannelHandler } from './transport';

let nextChannelId = 1;

/**
 * An ordered stream of messages from the host, passed as one of a call's arguments. It serialises as
 * {"__channel": id}; the host's messages on it arrive in the order they were sent.
 */
export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    addChannelHandler(this.id, (message) => this.onmessage(message as T));
  }

  /** Stops delivery; later messages on this channel are dropped. */
  close(): void {
    removeChannelHandler(this.id);
  }

  toJSON(): { __channel: number } {
    return { __channel: this.id };
  }
}
