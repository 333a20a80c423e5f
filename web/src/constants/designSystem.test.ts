import { describe, expect, it } from "vitest";
import { colors, glass, timing } from "../components/styles";
import { COLORS, GLASS_STYLES, INTERACTIONS, PHI, SPACING, TIMING, TYPOGRAPHY, createStaggeredDelay } from "./designSystem";

describe("design tokens", () => {
  it("derive from the literal golden ratio, printed as JavaScript prints the product", () => {
    expect(PHI).toBe(1.618034);
    expect([TIMING.instant, TIMING.delay1, TIMING.fast, TIMING.medium, TIMING.slow, TIMING.delay5]).toEqual([
      "0.16180340000000001s",
      "0.16180340000000001s",
      "0.262121508s",
      "0.423924908s",
      "0.6860464159999999s",
      "1.109971324s",
    ]);
    expect([TIMING.shimmer, TIMING.pulse, TIMING.border, TIMING.float]).toEqual(["1.618034s", "3.236068s", "3.236068s", "20s"]);
    expect(timing).toMatchObject({ instant: TIMING.instant, deliberate: "1.618034s", cinematic: "3.236068s", ambient: "20s" });
    expect(SPACING).toEqual({ xs: 0.4045085, sm: 0.809017, md: 1.618034, lg: 2.427051, xl: 3.236068, xxl: 4.854102, xxxl: 8.09017 });
    expect(TYPOGRAPHY.xs).toBe("0.9708203999999999rem");
    expect(TYPOGRAPHY.lg).toBe("1.618034rem");
    expect(INTERACTIONS.active.transition).toBe("transform 0.16180340000000001s ease");
  });

  it.each([
    [0, undefined, "0s"],
    [1, 0.5, "0.762121508s"],
    [2, undefined, "0.524243016s"],
    [0, 0.5, "0.5s"],
  ])("staggers index %i from base %s as %s", (index, base, text) => {
    expect(createStaggeredDelay(index, base)).toBe(text);
  });

  it("writes every glass colour with the alpha 1 / PHI in full", () => {
    const glasses = [
      ...Object.values(COLORS).flatMap((role) => ("main" in role ? [role.glass] : [])),
      ...Object.values(colors).map((role) => role.glass),
    ];
    expect(glasses.length).toBeGreaterThan(12);
    for (const g of glasses) expect(g).toMatch(/^rgba\(\d+, \d+, \d+, 0\.618033984452737\)$/);
    expect(COLORS.primary.glass).toBe("rgba(42, 143, 247, 0.618033984452737)");
    expect(colors.surface.glass).toBe("rgba(255, 255, 255, 0.618033984452737)");
  });

  it("gives a fallback colour role the neutral grey in every field", () => {
    for (const name of ["info", "dark", "light", "muted", "accent", "neutral", "brand"] as const) {
      const role = COLORS[name];
      expect(role).toMatchObject({ main: "#6b7280", light: "#9ca3af", dark: "#374151", glass: "rgba(107, 114, 128, 0.618033984452737)" });
      expect([role[50], role[500], role[900]]).toEqual(["#6b7280", "#6b7280", "#6b7280"]);
    }
  });

  it("sizes glass radii in MUI's radius units and blurs what lies behind", () => {
    expect(GLASS_STYLES.primary).toMatchObject({ borderRadius: PHI * 2, backdropFilter: "blur(25px)" });
    expect(GLASS_STYLES.tooltip).toEqual(GLASS_STYLES.modal);
    expect(GLASS_STYLES.modal).toMatchObject({ borderRadius: PHI, boxShadow: "0 15px 40px rgba(0,0,0,0.2)" });
    expect(glass.subtle.borderRadius).toBe(SPACING.xs);
  });
});
