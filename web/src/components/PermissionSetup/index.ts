export { default as PermissionSetupScreen } from "./PermissionSetupScreen";
export { default as PermissionSetupContent } from "./PermissionSetupContent";
export type { PermissionSetupProps, CameraPreviewSlotProps, ScreenPreviewSlotProps } from "./PermissionSetupContent";
export {
  default as PermissionsExplanationModal,
  PERMISSIONS_EXPLAINED_KEY,
  acknowledgePermissionsExplanation,
  needsPermissionsExplanation,
} from "./PermissionsExplanationModal";
export { default as ProhibitedAppsModal } from "./ProhibitedAppsModal";
export { default as PrivacyTooltip } from "./PrivacyTooltip";
