// The sign-in screen, route "/": the sign-in form inside the shared layout.
import { useEffect, useState } from "react";
import LoginForm from "../components/LoginForm";
import AuthLayout from "../components/layouts/AuthLayout";

export default function Login() {
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  return (
    <AuthLayout
      showLogo
      title="Best of luck on your interview"
      subtitle="Please enter your details to begin the proctored session"
    >
      <LoginForm mounted={mounted} />
    </AuthLayout>
  );
}
