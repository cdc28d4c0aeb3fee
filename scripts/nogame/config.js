return {title: "Vantrel [no game!]", width: 600, height: 600}
