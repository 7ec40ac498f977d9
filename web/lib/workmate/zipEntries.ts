// A small ZIP reader for attachment text: the entries from the central directory, and an entry's bytes
// inflated a little at a time so a reader can stop once it has enough.
import { Inflate } from 'fflate';

export interface ZipEntry {
  name: string;
  method: number;
  compressedSize: number;
  localOffset: number;
}

const EOCD = 0x06054b50;
const CENTRAL = 0x02014b50;
const LOCAL = 0x04034b50;
/** Compressed bytes per inflate step; deflate expands at most about 1032 times, so a step stays small. */
const STEP = 256;

export function zipEntries(bytes: Uint8Array): ZipEntry[] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let eocd = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 65535); at--) {
    if (view.getUint32(at, true) === EOCD) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) return [];
  const count = view.getUint16(eocd + 10, true);
  let at = view.getUint32(eocd + 16, true);
  const decoder = new TextDecoder('utf-8');
  const entries: ZipEntry[] = [];
  for (let i = 0; i < count && at + 46 <= bytes.length && view.getUint32(at, true) === CENTRAL; i++) {
    const nameLength = view.getUint16(at + 28, true);
    const extraLength = view.getUint16(at + 30, true);
    const commentLength = view.getUint16(at + 32, true);
    entries.push({
      method: view.getUint16(at + 10, true),
      compressedSize: view.getUint32(at + 20, true),
      localOffset: view.getUint32(at + 42, true),
      name: decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength)),
    });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

/**
 * The entry's text, decoded as UTF-8 and handed to `sink` a piece at a time until the sink answers false
 * or the entry ends. A damaged or unsupported entry gives what could be read. True when the entry was
 * read to its end.
 */
export function streamEntryText(bytes: Uint8Array, entry: ZipEntry, sink: (text: string) => boolean): boolean {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const at = entry.localOffset;
  if (at + 30 > bytes.length || view.getUint32(at, true) !== LOCAL) return true;
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true);
  const data = bytes.subarray(start, Math.min(bytes.length, start + entry.compressedSize));
  const decoder = new TextDecoder('utf-8');
  let wanted = true;
  if (entry.method === 0) {
    for (let offset = 0; offset < data.length && wanted; offset += STEP * 64)
      wanted = sink(decoder.decode(data.subarray(offset, offset + STEP * 64), { stream: offset + STEP * 64 < data.length }));
    return wanted;
  }
  if (entry.method !== 8) return true;
  const inflate = new Inflate((chunk, final) => {
    if (wanted) wanted = sink(decoder.decode(chunk, { stream: !final }));
  });
  try {
    for (let offset = 0; offset < data.length && wanted; offset += STEP) inflate.push(data.subarray(offset, offset + STEP), offset + STEP >= data.length);
  } catch {
    // Keep what was inflated before the damage.
  }
  return wanted;
}

/** The entry's text, stopping once it holds more than `limit` characters. */
export function readEntryText(bytes: Uint8Array, entry: ZipEntry, limit: number): string {
  let text = '';
  streamEntryText(bytes, entry, (piece) => {
    text += piece;
    return text.length <= limit;
  });
  return text.slice(0, limit);
}
