// The composable style module: the design foundations split by concern, for screens that compose their own
// style objects (the language selector, the interview page).
export { easing, spacing, timing, typography } from "./foundations";
export { colors } from "./colors";
export { glass } from "./glass";
export { animationKeyframes, interactions, performance } from "./effects";
