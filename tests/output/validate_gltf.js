// Validates a .gltf or .glb file with the Khronos glTF validator and prints
// its issues. Exit status 0 when the report has no errors and no warnings.
//   node validate_gltf.js VALIDATOR_PACKAGE_DIR FILE
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.resolve(process.argv[2]));
const file = process.argv[3];
const folder = path.dirname(file);

validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
    uri: path.basename(file),
    maxIssues: 100,
    externalResourceFunction: (uri) => new Promise((resolve, reject) => {
        fs.readFile(path.join(folder, decodeURIComponent(uri)), (error, data) => {
            if (error) reject(error.toString()); else resolve(new Uint8Array(data));
        });
    }),
}).then((report) => {
    const issues = report.issues;
    for (const message of issues.messages) {
        console.log(`${message.severity} ${message.code} ${message.pointer || ''} ${message.message}`);
    }
    console.log(`errors ${issues.numErrors} warnings ${issues.numWarnings} infos ${issues.numInfos}`);
    process.exit(issues.numErrors === 0 && issues.numWarnings === 0 ? 0 : 1);
}, (error) => {
    console.log(`validator failed: ${error}`);
    process.exit(2);
});
