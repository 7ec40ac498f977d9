// The placeholder product mark: a rounded square in the accent gradient with a light "E", drawn at any size.
import { encodePng } from './png.ts';

const FROM = [0x6d, 0x66, 0xd3];
const TO = [0x8a, 0x85, 0xde];
const GLYPH = [0xf4, 0xf4, 0xf5];
const SAMPLES = 4; // per axis, for smooth edges

function insideRoundedSquare(x: number, y: number, inset: number, radius: number): boolean {
  const lo = inset;
  const hi = 1 - inset;
  if (x < lo || x > hi || y < lo || y > hi) return false;
  const cx = Math.min(Math.max(x, lo + radius), hi - radius);
  const cy = Math.min(Math.max(y, lo + radius), hi - radius);
  return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2;
}

function insideGlyph(x: number, y: number): boolean {
  const bar = (x0: number, y0: number, x1: number, y1: number) => x >= x0 && x <= x1 && y >= y0 && y <= y1;
  return (
    bar(0.32, 0.26, 0.43, 0.74) || // stem
    bar(0.32, 0.26, 0.7, 0.36) || // top arm
    bar(0.32, 0.45, 0.64, 0.55) || // middle arm
    bar(0.32, 0.64, 0.7, 0.74) // bottom arm
  );
}

export function drawLogo(size: number): Buffer {
  const rgba = new Uint8Array(size * size * 4);
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let cover = 0;
      let glyph = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = (px + (sx + 0.5) / SAMPLES) / size;
          const y = (py + (sy + 0.5) / SAMPLES) / size;
          if (!insideRoundedSquare(x, y, 0.04, 0.22)) continue;
          cover++;
          if (insideGlyph(x, y)) glyph++;
        }
      }
      const total = SAMPLES * SAMPLES;
      const t = (px + py) / (2 * size);
      const base = FROM.map((from, i) => from + (TO[i] - from) * t);
      const mix = cover ? glyph / cover : 0;
      const offset = (py * size + px) * 4;
      for (let i = 0; i < 3; i++) rgba[offset + i] = Math.round(base[i] + (GLYPH[i] - base[i]) * mix);
      rgba[offset + 3] = Math.round((255 * cover) / total);
    }
  }
  return encodePng(size, size, rgba);
}
