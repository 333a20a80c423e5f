// Step 0 of the interview page: the permission set-up inside the sign-in layout.
import { useEffect, useState } from "react";
import AuthLayout from "../layouts/AuthLayout";
import PermissionSetupContent, { type PermissionSetupProps } from "./PermissionSetupContent";

export default function PermissionSetupScreen(props: PermissionSetupProps) {
  const [mounted, setMounted] = useState(false);
  useEffect(() => setMounted(true), []);
  return (
    <AuthLayout
      showLogo={false}
      title="Set up your interview environment"
      subtitle="Please grant the required permissions to continue"
      maxWidth="80%"
      minHeight="70%"
    >
      <PermissionSetupContent {...props} mounted={mounted} />
    </AuthLayout>
  );
}
