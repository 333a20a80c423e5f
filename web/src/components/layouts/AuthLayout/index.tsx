// The layout of the screens before sign-in: the gradient with its floating highlights, the brand card, and the
// content card with its title, the screen's own content and the help link.
import HelpOutlineIcon from "@mui/icons-material/HelpOutline";
import ShieldIcon from "@mui/icons-material/Shield";
import Box from "@mui/material/Box";
import Link from "@mui/material/Link";
import Typography from "@mui/material/Typography";
import { keyframes } from "@mui/material/styles";
import type { ReactNode } from "react";
import { DOCS_URL } from "../../../constants/buildSettings";
import { KEYFRAMES } from "../../../constants/designSystem";
import { openExternalUrl } from "../../../platform/opener";

export interface AuthLayoutProps {
  children: ReactNode;
  showLogo?: boolean;
  title?: string;
  subtitle?: string;
  /** Of the content card. */
  maxWidth?: string | number;
  /** Accepted for callers; the content card always grows into the remaining height. */
  minHeight?: string | number;
  backgroundGradient?: string;
  /** Between the blocks, in theme spacing units (8 px). */
  gap?: number;
}

const DEFAULT_GRADIENT = "linear-gradient(135deg, #667eea 0%, #764ba2 100%)";
const BLUE = "#2A8FF7";

const opacityPulse = keyframes`
  0%, 100% { opacity: 1; }
  50% { opacity: 0.7; }
`;
const slideDown = keyframes`
  from { opacity: 0; transform: translateY(-20px); }
  to { opacity: 1; transform: translateY(0); }
`;
const sweep = keyframes`
  0% { left: -60%; }
  60%, 100% { left: 130%; }
`;

const entrance = (frames: string, ms: number) => ({ animation: `${frames} ${ms}ms ease-out both` });

// Three soft highlights over the gradient, each drifting on its own phase.
const HIGHLIGHTS = [
  { top: "8%", left: "6%", size: 320, delay: "0s" },
  { top: "55%", left: "70%", size: 420, delay: "-7s" },
  { top: "30%", left: "40%", size: 260, delay: "-13s" },
] as const;

async function openDocs() {
  try {
    await openExternalUrl(DOCS_URL);
  } catch (error) {
    console.error("Failed to open docs:", error);
  }
}

export default function AuthLayout({
  children,
  showLogo = true,
  title,
  subtitle,
  maxWidth = "60%",
  backgroundGradient = DEFAULT_GRADIENT,
  gap = 3,
}: AuthLayoutProps) {
  return (
    <Box
      component="main"
      sx={{
        position: "relative",
        height: "100vh",
        overflowY: "auto",
        boxSizing: "border-box",
        p: "16px",
        pt: "20px",
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        gap,
        background: backgroundGradient,
      }}
    >
      {HIGHLIGHTS.map((h) => (
        <Box
          key={h.delay}
          aria-hidden
          sx={{
            position: "fixed",
            top: h.top,
            left: h.left,
            width: h.size,
            height: h.size,
            borderRadius: "50%",
            pointerEvents: "none",
            background: "radial-gradient(circle, rgba(255,255,255,0.18) 0%, rgba(255,255,255,0) 70%)",
            animation: `${KEYFRAMES.float} 20s ease-in-out ${h.delay} infinite`,
          }}
        />
      ))}

      {showLogo && (
        <Box
          sx={{
            position: "relative",
            flexShrink: 0,
            display: "flex",
            alignItems: "center",
            gap: 1.5,
            px: 3,
            py: 1.5,
            background: "#fff",
            borderRadius: "12px",
            boxShadow: "0 8px 24px rgba(0,0,0,0.15)",
            animation: `${KEYFRAMES.fadeIn} 1000ms ease-out both, ${opacityPulse} 3.2s ease-in-out 1000ms infinite`,
          }}
        >
          <ShieldIcon sx={{ fontSize: 32, color: BLUE }} />
          <Typography
            component="h1"
            sx={{
              m: 0,
              fontFamily: "Poppins, sans-serif",
              fontWeight: 700,
              lineHeight: 1.1,
              fontSize: { xs: "28px", md: "36px" },
              color: "#333",
            }}
          >
            Talvoro{" "}
            <Box component="span" sx={{ display: "block", fontSize: "0.6em", fontWeight: 600, color: BLUE }}>
              Proctoring Suite
            </Box>
          </Typography>
        </Box>
      )}

      <Box
        data-testid="auth-card"
        sx={{
          position: "relative",
          overflow: "hidden",
          flexGrow: 1,
          flexShrink: 0,
          boxSizing: "border-box",
          width: "100%",
          maxWidth,
          p: { xs: 3, md: 4 },
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          justifyContent: "center",
          textAlign: "center",
          background: "rgba(255,255,255,0.98)",
          borderRadius: "16px",
          boxShadow: "0 20px 60px rgba(0,0,0,0.25)",
          transition: "transform 300ms ease, box-shadow 300ms ease",
          ...entrance(KEYFRAMES.fadeInUp, 1200),
          "&:hover": { transform: "translateY(-8px)", boxShadow: "0 28px 70px rgba(0,0,0,0.3)" },
          // The light band that sweeps across the card.
          "&::before": {
            content: '""',
            position: "absolute",
            top: 0,
            left: "-60%",
            width: "40%",
            height: "100%",
            pointerEvents: "none",
            background: "linear-gradient(90deg, rgba(255,255,255,0) 0%, rgba(255,255,255,0.45) 50%, rgba(255,255,255,0) 100%)",
            transform: "skewX(-20deg)",
            animation: `${sweep} 4.3s ease-in-out infinite`,
          },
        }}
      >
        {(title || subtitle) && (
          <Box sx={{ mb: 3, ...entrance(slideDown, 1800) }}>
            {title && (
              <Typography
                component="h2"
                sx={{
                  m: 0,
                  fontFamily: "Mulish, sans-serif",
                  fontWeight: 700,
                  fontSize: { xs: "18px", md: "24px" },
                  background: "linear-gradient(135deg, #667eea 0%, #764ba2 100%)",
                  WebkitBackgroundClip: "text",
                  backgroundClip: "text",
                  WebkitTextFillColor: "transparent",
                  color: "transparent",
                }}
              >
                {title}
              </Typography>
            )}
            {subtitle && (
              <Typography sx={{ mt: 1, fontSize: { xs: "13px", md: "15px" }, color: "#666" }}>{subtitle}</Typography>
            )}
          </Box>
        )}

        <Box sx={{ width: "100%", display: "flex", justifyContent: "center", ...entrance(KEYFRAMES.fadeIn, 2000) }}>
          {children}
        </Box>

        <Link
          component="button"
          type="button"
          onClick={() => void openDocs()}
          underline="hover"
          sx={{
            mt: 3,
            display: "inline-flex",
            alignItems: "center",
            gap: 0.5,
            fontSize: "14px",
            color: "#667eea",
            "&:hover": { color: "#764ba2" },
            ...entrance(KEYFRAMES.fadeIn, 2500),
          }}
        >
          <HelpOutlineIcon sx={{ fontSize: 18 }} />
          Documentation &amp; Help
        </Link>
      </Box>
    </Box>
  );
}
