import { describe, expect, it } from "vitest";
import { companies, getAllProblems, getCompanyById, getProblemsForCompany, problemsByCompany, type Problem } from ".";

const entries = Object.values(problemsByCompany).flatMap((c) => c.all);
const countBy = (list: Problem[]) =>
  list.reduce<Record<string, number>>((n, p) => ({ ...n, [p.difficulty]: (n[p.difficulty] ?? 0) + 1 }), {});

describe("catalogue", () => {
  it("holds the companies in order with their list sizes, and 52 entries of 50 ids", () => {
    expect(Object.entries(problemsByCompany).map(([id, c]) => [id, c.all.length])).toEqual([
      ["google", 21], ["apple", 20], ["amazon", 1], ["meta", 1], ["microsoft", 1], ["netflix", 1], ["uber", 1], ["stripe", 6],
    ]);
    expect(companies.map((c) => c.id)).toEqual(Object.keys(problemsByCompany));
    expect(entries).toHaveLength(52);
    const repeated = entries.map((p) => p.id).filter((id, i, all) => all.indexOf(id) !== i);
    expect(repeated).toEqual(["trapping-rain-water", "word-search"]);
  });

  it("counts 9 easy, 32 medium and 9 hard problems; the two repeated entries add a hard and a medium", () => {
    expect(countBy(getAllProblems())).toEqual({ EASY: 9, MEDIUM: 32, HARD: 9 });
    expect(countBy(entries)).toEqual({ EASY: 9, MEDIUM: 33, HARD: 10 });
  });

  it("every entry is well formed", () => {
    for (const p of entries) {
      expect(p.id, p.id).toMatch(/^[a-z0-9]+(-[a-z0-9]+)*$/);
      expect(["EASY", "MEDIUM", "HARD"], p.id).toContain(p.difficulty);
      expect(p.title.trim(), p.id).not.toBe("");
      expect(p.description.trim(), p.id).not.toBe("");
      expect(p.topics.length, p.id).toBeGreaterThan(0);
      expect(p.examples.length, p.id).toBeGreaterThan(0);
      expect(p.constraints.length, p.id).toBeGreaterThan(0);
      for (const e of p.examples) {
        expect(typeof e.input === "string" && typeof e.output === "string", p.id).toBe(true);
        expect(e.explanation === undefined || typeof e.explanation === "string", p.id).toBe(true);
      }
    }
  });

  it("keeps the given details of two-sum and the title of implement-strstr", () => {
    const [twoSum] = getProblemsForCompany("google", "all");
    expect(twoSum).toMatchObject({ id: "two-sum", title: "Two Sum", difficulty: "EASY", topics: ["Array", "Hash Table"] });
    expect(twoSum.examples.map((e) => e.explanation !== undefined)).toEqual([true, false, false]);
    expect(twoSum.constraints).toHaveLength(4);
    expect(getAllProblems().find((p) => p.id === "implement-strstr")?.title).toBe(
      "Find the Index of the First Occurrence in a String",
    );
  });
});

describe("look-ups", () => {
  it("getAllProblems keeps the first entry of a repeated id", () => {
    const all = getAllProblems();
    expect(all).toHaveLength(50);
    expect(all.map((p) => p.id).slice(0, 2)).toEqual(["two-sum", "add-two-numbers"]);
    expect(all.at(-1)?.id).toBe("parallel-courses-iii");
    const [apple, uber] = [getProblemsForCompany("apple"), getProblemsForCompany("uber")].map((l) =>
      l.find((p) => p.id === "word-search"),
    );
    expect(uber!.topics).toHaveLength(apple!.topics.length + 1);
    expect(all.find((p) => p.id === "word-search")).toBe(apple);
  });

  it("companies by id, with their stats as given", () => {
    expect(getCompanyById("stripe")).toMatchObject({
      name: "Stripe",
      tier: "Unicorn",
      logo: "/assets/companies/stripe.svg",
      primaryColor: "#635BFF",
      stats: { totalProblems: 6, easyCount: 0, mediumCount: 4, hardCount: 2, avgAcceptanceRate: 0.57 },
    });
    expect(getCompanyById("apple")?.stats.totalProblems).toBe(21); // the list has 20
    expect(getCompanyById("acme")).toBeUndefined();
    expect(getProblemsForCompany("acme")).toEqual([]);
    expect(getProblemsForCompany("toString")).toEqual([]);
  });
});
