// The text of an XML document's leaves (elements without child elements), read as it streams in and
// without building a document: the reader holds only the open elements and the text taken, and stops at
// the caller's bounds on characters, elements and text. Malformed XML gives no text, as a parser's error
// would; a document type declaration (entities that expand) is refused the same way.

/** Elements nested deeper than this are a malformed document. */
export const MAX_DEPTH = 512;
/** A single tag, comment or CDATA section longer than this is a malformed document. */
const MAX_TOKEN_CHARS = 1 << 20;

const NAME = '[A-Za-z_][\\w.\\-:]*';
const OPEN_TAG = new RegExp(`<(${NAME})(?:\\s+[^\\s=/>]+\\s*=\\s*(?:"[^"]*"|'[^']*'))*\\s*(/?)>`, 'y');
const CLOSE_TAG = new RegExp(`</(${NAME})\\s*>`, 'y');
const ENTITY = /&(?:#(\d{1,7})|#x([0-9a-fA-F]{1,6})|(lt|gt|amp|quot|apos));/y;
const NAMED: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" };

class Malformed extends Error {}

interface Open {
  name: string;
  leaf: boolean;
  text: string;
}

export interface LeafTextLimits {
  /** Leaf text to take at most, white space collapsed. */
  text: number;
  /** Elements to read at most. */
  elements: number;
}

export class XmlLeafReader {
  private readonly pieces: string[] = [];
  private readonly open: Open[] = [];
  private buffer = '';
  private taken = 0;
  private rootSeen = false;
  private failed = false;
  private stopped = false;
  elements = 0;

  constructor(private readonly limits: LeafTextLimits) {}

  /** Reads a piece of the document; false once the reader wants no more. */
  push(chunk: string): boolean {
    if (this.failed || this.stopped) return false;
    this.buffer += chunk;
    try {
      this.scan(false);
    } catch (error) {
      if (!(error instanceof Malformed)) throw error;
      this.failed = true;
    }
    return !this.failed && !this.stopped;
  }

  /**
   * The leaf texts joined by spaces. `complete` is false when the caller cut the document short: what was
   * read then counts, open elements and all; a document that ended unfinished is malformed.
   */
  finish(complete: boolean): string {
    if (complete && !this.failed && !this.stopped) {
      try {
        this.scan(true);
        if (this.open.length > 0 || !this.rootSeen) throw new Malformed();
      } catch (error) {
        if (!(error instanceof Malformed)) throw error;
        this.failed = true;
      }
    }
    if (this.failed) return '';
    while (this.open.length) this.close();
    return this.pieces.join(' ').trim();
  }

  private scan(final: boolean): void {
    const text = this.buffer;
    let at = 0;
    while (at < text.length && !this.stopped) {
      const lt = text.indexOf('<', at);
      const end = lt < 0 ? text.length : lt;
      if (end > at) {
        // Text up to a possibly cut entity waits for the next piece.
        const amp = final ? -1 : text.lastIndexOf('&', end - 1);
        const cut = amp >= at && text.indexOf(';', amp) < 0 ? amp : end;
        this.addText(text.slice(at, cut));
        at = cut;
        if (cut < end) break;
      }
      if (lt < 0) break;
      const next = this.markup(text, lt, final);
      if (next < 0) break;
      at = next;
    }
    this.buffer = text.slice(at);
    if (this.buffer.length > MAX_TOKEN_CHARS) throw new Malformed();
  }

  /** Reads the markup at `lt`; the position after it, or -1 when it continues in the next piece. */
  private markup(text: string, lt: number, final: boolean): number {
    const wait = () => {
      if (final) throw new Malformed();
      return -1;
    };
    const through = (terminator: string, from: number) => {
      const end = text.indexOf(terminator, from);
      return end < 0 ? -1 : end + terminator.length;
    };
    if (text.startsWith('<!--', lt)) {
      const end = through('-->', lt + 4);
      return end < 0 ? wait() : end;
    }
    if (text.startsWith('<![CDATA[', lt)) {
      const end = through(']]>', lt + 9);
      if (end < 0) return wait();
      this.addRaw(text.slice(lt + 9, end - 3));
      return end;
    }
    if (text.startsWith('<?', lt)) {
      const end = through('?>', lt + 2);
      return end < 0 ? wait() : end;
    }
    if (text.startsWith('<!', lt)) {
      if (text.length - lt < 9 && !final) return -1;
      throw new Malformed();
    }
    const pattern = text[lt + 1] === '/' ? CLOSE_TAG : OPEN_TAG;
    pattern.lastIndex = lt;
    const match = pattern.exec(text);
    if (!match) return wait();
    if (pattern === CLOSE_TAG) {
      if (this.open.at(-1)?.name !== match[1]) throw new Malformed();
      this.close();
    } else {
      this.start(match[1]);
      if (match[2] === '/') this.close();
    }
    return pattern.lastIndex;
  }

  private start(name: string): void {
    if (this.open.length === 0) {
      if (this.rootSeen) throw new Malformed();
      this.rootSeen = true;
    }
    if (this.open.length >= MAX_DEPTH) throw new Malformed();
    const parent = this.open.at(-1);
    if (parent) {
      parent.leaf = false;
      parent.text = '';
    }
    this.open.push({ name, leaf: true, text: '' });
    if (++this.elements >= this.limits.elements) this.stopped = true;
  }

  private close(): void {
    const element = this.open.pop()!;
    if (!element.leaf) return;
    const text = element.text.trim();
    if (!text) return;
    this.pieces.push(text);
    this.taken += text.length + 1;
    if (this.taken >= this.limits.text) this.stopped = true;
  }

  private addText(raw: string): void {
    if (raw.includes('&')) {
      let decoded = '';
      let from = 0;
      for (let amp = raw.indexOf('&'); amp >= 0; amp = raw.indexOf('&', from)) {
        ENTITY.lastIndex = amp;
        const entity = ENTITY.exec(raw);
        if (!entity) throw new Malformed();
        const code = entity[1] ? Number(entity[1]) : entity[2] ? Number.parseInt(entity[2], 16) : -1;
        if (code !== -1 && (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))) throw new Malformed();
        decoded += raw.slice(from, amp) + (code === -1 ? NAMED[entity[3]] : String.fromCodePoint(code));
        from = ENTITY.lastIndex;
      }
      raw = decoded + raw.slice(from);
    }
    this.addRaw(raw);
  }

  private addRaw(raw: string): void {
    const element = this.open.at(-1);
    if (!element) {
      if (raw.trim() !== '') throw new Malformed();
      return;
    }
    if (!element.leaf || raw === '') return;
    // White space collapses as it comes, so a leaf's text is as long as what it shows.
    let piece = raw.replace(/\s+/g, ' ');
    if (piece.startsWith(' ') && (element.text === '' || element.text.endsWith(' '))) piece = piece.slice(1);
    element.text += piece;
    if (this.taken + element.text.length >= this.limits.text) {
      element.text = element.text.slice(0, Math.max(0, this.limits.text - this.taken));
      this.stopped = true;
    }
  }
}

/** The leaf text of a whole document, or "" for malformed XML. */
export function xmlLeafText(xml: string, limits: LeafTextLimits = { text: Infinity, elements: Infinity }): string {
  const reader = new XmlLeafReader(limits);
  reader.push(xml);
  return reader.finish(true);
}
