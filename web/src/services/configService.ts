// The web interface's settings: the interview service's address, feature flags, upload values and debug flags.
// They are fixed when the interface is built; the testing executable's page settings may name another service
// address. The API client runs in mock mode when the address is empty or names "localhost".
import { pageSettings } from "../platform/pageSettings";

export interface AppConfig {
  apiUrl: string;
  enablePerformanceMode: boolean;
  enableProcessMonitoring: boolean;
  enableSecurityMonitoring: boolean;
  maxUploadSize: number;
  chunkSize: number;
  uploadTimeout: number;
  uploadInterval: number;
  retryInterval: number;
  maxRetries: number;
  debugMode: boolean;
  verboseLogging: boolean;
  bypassUnlockRequests: boolean;
}

export type FeatureFlag = "enablePerformanceMode" | "enableProcessMonitoring" | "enableSecurityMonitoring";

const MiB = 1024 * 1024;

// Compiled in from the build's TALVORO_API_BASE_URL (vite.config.ts).
const BUILT_IN_API_URL: string = __TALVORO_API_BASE_URL__;

function initialConfig(): AppConfig {
  return {
    apiUrl: pageSettings()?.apiBaseUrl ?? BUILT_IN_API_URL,
    enablePerformanceMode: true,
    enableProcessMonitoring: true,
    enableSecurityMonitoring: true,
    maxUploadSize: 100 * MiB,
    chunkSize: 5 * MiB,
    uploadTimeout: 30000,
    uploadInterval: 10000,
    retryInterval: 5000,
    maxRetries: 3,
    debugMode: import.meta.env.DEV,
    verboseLogging: false,
    bypassUnlockRequests: false,
  };
}

export class ConfigService {
  private config: AppConfig;

  constructor(config: AppConfig = initialConfig()) {
    this.config = { ...config };
    this.validate();
    if (this.config.debugMode) console.log("Configuration loaded:", this.getConfig());
  }

  getConfig(): AppConfig {
    return { ...this.config };
  }

  getApiConfig(): { url: string } {
    return { url: this.config.apiUrl };
  }

  getUploadConfig(): { maxSize: number; chunkSize: number; timeout: number } {
    return { maxSize: this.config.maxUploadSize, chunkSize: this.config.chunkSize, timeout: this.config.uploadTimeout };
  }

  getMonitoringConfig(): { uploadInterval: number; retryInterval: number; maxRetries: number } {
    const { uploadInterval, retryInterval, maxRetries } = this.config;
    return { uploadInterval, retryInterval, maxRetries };
  }

  isFeatureEnabled(flag: FeatureFlag): boolean {
    return this.config[flag];
  }

  isDebugMode(): boolean {
    return this.config.debugMode;
  }

  isVerboseLogging(): boolean {
    return this.config.verboseLogging;
  }

  isProduction(): boolean {
    return import.meta.env.PROD;
  }

  isMockMode(): boolean {
    return !this.config.apiUrl || this.config.apiUrl.includes("localhost");
  }

  getTestingConfig(): { bypassUnlockRequests: boolean } {
    return { bypassUnlockRequests: this.config.bypassUnlockRequests };
  }

  // Unlock requests always go to the service, whatever the testing flag says.
  shouldBypassUnlockRequests(): boolean {
    return false;
  }

  /** Merges `updates` over the settings and validates them; a failed validation throws, the merge stays. */
  updateConfig(updates: Partial<AppConfig>): void {
    this.config = { ...this.config, ...updates };
    this.validate();
    if (this.config.debugMode) console.log("Configuration updated:", updates);
  }

  getStatus() {
    const c = this.config;
    return {
      isProduction: this.isProduction(),
      isMockMode: this.isMockMode(),
      hasApiUrl: Boolean(c.apiUrl),
      enabledFeatures: {
        performanceMode: c.enablePerformanceMode,
        processMonitoring: c.enableProcessMonitoring,
        securityMonitoring: c.enableSecurityMonitoring,
      },
      debugConfig: {
        debugMode: c.debugMode,
        verboseLogging: c.verboseLogging,
        bypassUnlockRequests: c.bypassUnlockRequests,
      },
    };
  }

  private validate(): void {
    const warnings: string[] = [];
    const errors: string[] = [];
    if (!this.config.apiUrl) warnings.push("API URL not configured - using mock mode");
    if (this.config.uploadInterval < 1000) warnings.push("Upload interval is very short - may impact performance");
    if (this.config.chunkSize > this.config.maxUploadSize) {
      errors.push("Chunk size cannot be larger than max upload size");
    }
    if (warnings.length > 0) console.warn("Configuration warnings:", warnings);
    if (errors.length > 0) {
      console.error("Configuration errors:", errors);
      throw new Error("Configuration validation failed: " + errors.join(", "));
    }
  }
}

export const configService = new ConfigService();
