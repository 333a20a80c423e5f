import { describe, expect, it } from "vitest";
import { classifyPressure, halveBuffer, maintainRollingBuffer } from "./rollingBuffer";
import type { VideoChunk } from "./webmChunks";

const header = new Blob(["h"]);
const MB = 1_048_576;
const NOW = 1_000_000;

/** Chunks stamped `ages` ms before NOW, each of `mb` megabytes. */
function chunks(ages: number[], mb = 0.01): VideoChunk[] {
  return ages.map((age) => ({ data: new Blob([new Uint8Array(Math.round(mb * MB))]), timestamp: NOW - age, header }));
}
const ages = (list: VideoChunk[]) => list.map((c) => NOW - c.timestamp);
const limits = { bufferDuration: 30_000, maxMemoryMB: 500, aggressiveCleanupEnabled: false };

describe("classifyPressure", () => {
  it.each([
    [0, "low"],
    [60, "low"],
    [60.01, "medium"],
    [80, "medium"],
    [80.01, "high"],
  ] as const)("%s MB is %s", (mb, pressure) => {
    expect(classifyPressure(mb, { low: 30, medium: 60, high: 80 })).toBe(pressure);
  });

  it("ignores the low threshold", () => {
    expect(classifyPressure(5, { low: 1, medium: 10, high: 20 })).toBe("low");
  });
});

describe("maintainRollingBuffer", () => {
  it("keeps only chunks stamped later than the window's start", () => {
    expect(ages(maintainRollingBuffer(chunks([31_000, 30_000, 29_999, 10]), NOW, limits))).toEqual([29_999, 10]);
  });

  it("shortens the window to 70 % when aggressive trimming is on and the buffer is above the ceiling", () => {
    const list = chunks([25_000, 22_000, 20_000, 1_000], 3);
    const on = { ...limits, aggressiveCleanupEnabled: true };
    expect(ages(maintainRollingBuffer(list, NOW, { ...on, maxMemoryMB: 11.9 }))).toEqual([20_000, 1_000]);
    // Not above: exactly at the ceiling keeps the whole window.
    expect(ages(maintainRollingBuffer(list, NOW, { ...on, maxMemoryMB: 12 }))).toHaveLength(4);
    expect(ages(maintainRollingBuffer(list, NOW, { ...limits, maxMemoryMB: 11.9 }))).toHaveLength(4);
  });

  it("caps the buffer at half the ceiling's megabytes in chunks, the newest kept", () => {
    const list = chunks(Array.from({ length: 300 }, (_, i) => 29_000 - i * 10), 0.001);
    const kept = maintainRollingBuffer(list, NOW, limits);
    expect(kept).toHaveLength(250);
    expect(kept[249]).toBe(list[299]);
    expect(maintainRollingBuffer(list, NOW, { ...limits, maxMemoryMB: 11 })).toEqual(list.slice(295));
  });

  it("leaves its input alone", () => {
    const list = chunks([40_000, 10]);
    maintainRollingBuffer(list, NOW, limits);
    expect(list).toHaveLength(2);
  });
});

describe("halveBuffer", () => {
  it.each([
    [5, 2],
    [4, 2],
    [1, 0],
    [0, 0],
  ])("keeps the newest of %i: %i", (count, kept) => {
    const list = chunks(Array.from({ length: count }, (_, i) => 1_000 - i));
    const half = halveBuffer(list);
    expect(half).toHaveLength(kept);
    if (kept) expect(half[kept - 1]).toBe(list[count - 1]);
  });
});
