// Timing statistics of the benchmark scripts, and how their figures are printed beside their anchors.

/** The value below which the fraction `q` of the samples lie (NaN for no samples). */
export const quantile = (values, q) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * q))];
};
export const median = (values) => quantile(values, 0.5);
export const stats = (frames) => ({ p50: median(frames), p95: quantile(frames, 0.95), p99: quantile(frames, 0.99) });
export const fmt = ({ p50, p95, p99 }) => `p50 ${p50.toFixed(1)} ms, p95 ${p95.toFixed(1)} ms, p99 ${p99.toFixed(1)} ms`;
/** Ours over the anchor, two decimals. */
export const ratio = (ours, anchor) => (ours / Math.max(anchor, 0.001)).toFixed(2);
