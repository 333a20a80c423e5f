// Step 2: the card shown after a successful finish. Filled in with the finish sequence.
export default function CompletedStep() {
  return null;
}
