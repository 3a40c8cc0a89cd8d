// Texts of the Yours tab (source code, GitHub export, product data, the investor zone's toggle)
// and the network offer, English. Same keys as tr/yours.ts.

import type { SameShape } from "../types";
import type tr from "../tr/yours";

export default {
  build: {
    done: {
      zoneInvestor: "Product dossier",
      zoneInvestorHint: "The founder package you take to investors, and the ways to meet them, live here.",
    },
    source: {
      title: "Source code",
      hint: "The code is yours: open its folder, download it as one zip, or push it to your own GitHub account.",
      view: "View source",
      download: "Download",
      downloading: "Packaging…",
      github: "Push to GitHub",
      downloaded: "Downloaded — we opened the folder.",
      saved: "Downloaded: {{file}} is in the product folder.",
      error: "Packaging failed; try again.",
      dataTitle: "Product data",
      dataHint: "Download the records in your product’s database as one JSON file in the product folder.",
      dataDownload: "Download data",
      dataDownloading: "Preparing…",
      dataDownloaded: "Downloaded: {{file}} — we opened the folder.",
      dataNone: "This product has no database yet, so there is no data to download.",
      dataTooLarge: "The data is too large to download in one go. Write to Support and we’ll export it together.",
      dataBusy: "Too many requests right now; try again in a few minutes.",
      dataRunning: "Still running in this product: {{works}}. Your customers' data is only written once that has finished: wait for it, then download again.",
      works: {
        build: "the build or change",
        publish: "the publish",
        package: "the Android package",
        storeImages: "the store listing and images",
        documents: "the founder documents",
        market: "the market brief",
        founderPackage: "the founder package",
        investors: "the investor panel",
        agent: "an answer of the AI agent (the help assistant’s, say)",
        product: "the product’s own build, tests or preview",
        history: "saving the product’s history",
        sourceZip: "the source zip",
        preview: "the preview",
        run: "a run in the product",
        program: "the program “{{program}}”",
      },
      dataError: "The data couldn’t be downloaded; try again.",
      dataSignin: "Sign in to your Nirab account again to download the data.",
    },
    network: {
      ctaTitle: "🎯 Your product is investment-ready!",
      ctaHint: "The tests really pass and the independent review is clean. Publish your profile, or find an expert to grow the product with you.",
      ctaDismiss: "Dismiss",
      ctaPublish: "Publish my profile",
      ctaTalent: "Find an expert",
    },
  },
  github: {
    title: "Push to GitHub",
    intro: "Your product’s code goes into a private repository on your GitHub account. This needs a GitHub access token; we don’t store it, it is used for this push only.",
    tokenLabel: "GitHub access token",
    tokenPlaceholder: "ghp_… or github_pat_…",
    createToken: "Create a token on GitHub →",
    repoLabel: "Repository name",
    repoPlaceholder: "product-name",
    privacyNote: "The repo is created private. node_modules, dist and secrets are not uploaded.",
    push: "Push to GitHub",
    pushing: "Pushing your code to GitHub…",
    cancel: "Cancel",
    done: "Your code is on GitHub! Open your repo and share it.",
    open: "Open on GitHub",
    close: "Close",
    errors: {
      repoPublic: "You already have a public repository with this name. We didn’t push to it so your code isn’t made public; type another repository name.",
      repoTaken: "This repository name can’t be used. Type another name and try again.",
      repoCreatedPublic: "GitHub created the repository as public, so we didn’t push your code to it. Make it private in the repository’s settings on GitHub (or delete it), then try again.",
      repoConfig:
        "This project’s own git settings could send the upload somewhere other than GitHub or run a program on this computer, so we stopped before sending your token (the setting: {{setting}}). Contact support and we’ll sort it out with you.",
    },
  },
} satisfies SameShape<typeof tr>;
