// Stands in for the application shell until it is built.
export default function App() {
  return <h1>Talvoro Proctor</h1>;
}
