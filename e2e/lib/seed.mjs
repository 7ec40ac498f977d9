// A data home whose ideas.db holds many ideas before the program starts (tests/support/seed/seed_ideas.cpp
// says which: idea k of N begins "Seed idea k", holds the word "tok<k>x", is k seconds newer than idea
// k - 1, sits in "Group (k mod (G + 1))" or in none, and every C-th one is the canvas "Seed canvas k").
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { repoRoot } from './driver.mjs';

export const seederPath = process.env.ELVORA_SEEDER ?? join(repoRoot, 'build', 'release', 'tests', 'support', 'seed_ideas');

/** Fills `dataHome` (made when not given) with `count` ideas; answers the folder. */
export function seedIdeas({ count, groups = 0, canvasEvery = 0, dataHome = mkdtempSync(join(tmpdir(), 'elvora-seeded-')) }) {
  execFileSync(seederPath, ['--count', count, '--groups', groups, '--canvas-every', canvasEvery].map(String), {
    env: { ...process.env, XDG_DATA_HOME: dataHome },
    stdio: ['ignore', 'ignore', 'inherit'],
  });
  return dataHome;
}

/** The session environment that runs the program on `dataHome`, and again on it after a restart. */
export const onDataHome = (dataHome) => ({ XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: join(dataHome, 'config') });
